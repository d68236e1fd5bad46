// Turning a classified net into a contour: the area builder traces closed
// rings (outer rings clockwise, holes counter-clockwise), the line builder
// open paths and lone points; the alternate-edge repair first pairs the
// vertices of an area result that have an odd number of result edges.
#include "geometry/SpatialOperations.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "geometry/Geometry.h"
#include "platform/ComBase.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {

using Geomet::TDPoint;
using TopoNets::TTopoEdge;
using TopoNets::TTopoNet;
using TopoNets::TTopoVertex;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kOuterGuide = kPi / 2;    // outer rings start towards +Y
constexpr double kHoleGuide = 3 * kPi / 2; // holes towards -Y
constexpr const char* kBrokenNet = "Некорректная топосеть: нарушение топологии(%d)";

// Into [0, 2pi).
double Turn(double angle) {
    angle = std::fmod(angle, kTwoPi);
    if (angle < 0) angle += kTwoPi;
    return angle >= kTwoPi ? 0 : angle;
}

// The absolute difference of two directions, folded into [0, pi].
double Deviation(double angle, double guide) {
    const double d = std::fmod(std::fabs(angle - guide), kTwoPi);
    return d > kPi ? kTwoPi - d : d;
}

bool TagEquals(const TTopoEdge& edge, int32_t value) {
    return edge.Tag() == value;
}

double GuideCost(const TTopoVertex& vertex, const TTopoEdge& edge, double guide) {
    return Deviation(DirectionAt(vertex, edge), guide);
}

// The turn from the way back (angle) to the edge: counter-clockwise for an
// outer ring, clockwise for a hole; the least turn keeps the ring's face on
// its inner side.
double OuterTurnCost(const TTopoVertex& vertex, const TTopoEdge& edge, double angle) {
    return Turn(DirectionAt(vertex, edge) - angle);
}

double HoleTurnCost(const TTopoVertex& vertex, const TTopoEdge& edge, double angle) {
    return Turn(angle - DirectionAt(vertex, edge));
}

int32_t EdgesTagged(const TTopoVertex& vertex, int32_t value) {
    int32_t count = 0;
    for (int32_t i = 0; i < vertex.EdgeCount(); ++i)
        if (vertex.GetEdge(i)->Tag() == value) ++count;
    return count;
}

bool HasEdgeTagged(const TTopoVertex& vertex, int32_t value) {
    for (int32_t i = 0; i < vertex.EdgeCount(); ++i)
        if (vertex.GetEdge(i)->Tag() == value) return true;
    return false;
}

// The point lies inside an odd number of the rings built so far.
bool InsideOddRings(const Contours::TContour& contour, const TDPoint& p, double tolerance) {
    int32_t count = 0;
    for (int32_t i = 0; i < contour.GetPartCount(); ++i) {
        const Contours::TContourPart& part = *contour.GetPart(i);
        if (part.Closed() && part.LocatePoint(p, tolerance) == 1) ++count;
    }
    return count % 2 == 1;
}

} // namespace

// ---- Area builder ----------------------------------------------------------------------

void TAreaContourBuilderByData::Build(Contours::TContour& contour) {
    contour.Clear();
    TTopoNet& net = Net();
    const double tol = net.Tolerance();
    const int32_t value = Value();
    TopoNets::TTopoEdgeList edges(false);
    net.CopyEdges(edges);
    edges.Sort(TopoNets::CompareEdgesByLeftmostX);

    for (int32_t i = 0; i < edges.Count(); ++i) {
        TTopoEdge& e = *edges.GetItem(i);
        if (e.Tag() != value) continue;
        const bool hole = InsideOddRings(contour, Geometry::ArcMidPoint(e.GetEdgeRecord(), tol), tol);
        const double guide = hole ? kHoleGuide : kOuterGuide;
        const TPickEdgeCost turnCost = hole ? HoleTurnCost : OuterTurnCost;

        // The start: the leftmost vertex, leaving it closest to the guide;
        // or, when the leftmost point lies inside an arc, the arc itself from
        // the end that lies further from the guide direction.
        const TDPoint p = e.LeftmostPoint();
        TTopoVertex* start = nullptr;
        TTopoEdge* first = nullptr;
        if (Geometry::PointsNear(p, e.V1()->Point(), tol)) {
            start = e.V1();
        } else if (Geometry::PointsNear(p, e.V2()->Point(), tol)) {
            start = e.V2();
        } else {
            first = &e;
            const double d1 = Deviation(Geometry::PolarAngle(p, e.V1()->Point()), guide);
            const double d2 = Deviation(Geometry::PolarAngle(p, e.V2()->Point()), guide);
            start = d1 >= d2 ? e.V1() : e.V2();
        }
        if (!first) PickEdgeAt(*start, TagEquals, value, first, GuideCost, guide);
        if (!first) continue;

        Contours::TContourPart& part = *contour.NewPart();
        TTopoVertex* v = start;
        double convexity = 0;
        TTopoEdge* x = first;
        for (;;) {
            x->SetTag(OverlayTagTraced);
            part.AddVertex(v->Point(), convexity);
            v = OtherEnd(*v, *x, convexity);
            if (v == start) break;
            const double back = DirectionAt(*v, *x);
            PickEdgeAt(*v, TagEquals, value, x, turnCost, back);
            if (!x) break;
        }
        if (v == start)
            part.SetConvexity(0, convexity);
        else
            part.AddVertex(v->Point(), convexity);
        part.SetClosed(true);
    }
}

// ---- Line builder ----------------------------------------------------------------------

void TLinearContourBuilderByData::Build(Contours::TContour& contour) {
    contour.Clear();
    TTopoNet& net = Net();
    const int32_t value = Value();

    // Vertices with an odd number of result edges first, then by that
    // number; the order among equals is the net's.
    std::vector<std::pair<TTopoVertex*, int32_t>> order;
    order.reserve(size_t(net.GetVertexCount()));
    for (int32_t i = 0; i < net.GetVertexCount(); ++i) {
        TTopoVertex* const vertex = net.GetVertex(i);
        order.emplace_back(vertex, EdgesTagged(*vertex, value));
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        const bool oddA = a.second % 2 == 1;
        const bool oddB = b.second % 2 == 1;
        if (oddA != oddB) return oddA;
        return a.second < b.second;
    });

    ComPtr<Contours::TContour> points(new Contours::TContour);
    for (const auto& [vertex, count] : order)
        if (vertex->Tag() == value && count == 0) points->NewPart()->AddVertex(vertex->Point(), 0);

    for (const auto& entry : order) {
        TTopoVertex* v = entry.first;
        while (HasEdgeTagged(*v, value)) {
            Contours::TContourPart& part = *contour.NewPart();
            part.AddVertex(v->Point(), 0);
            // The path keeps to the lowest contour of its first vertex.
            int32_t own = 0;
            const TBitArray& contours = v->Contours();
            for (int32_t c = 0; c < contours.Size(); ++c) {
                if (contours.GetBit(c)) {
                    own = c;
                    break;
                }
            }
            for (;;) {
                TTopoEdge* next = nullptr;
                TTopoEdge* any = nullptr;
                for (int32_t k = 0; k < v->EdgeCount() && !next; ++k) {
                    TTopoEdge* const edge = v->GetEdge(k);
                    if (edge->Tag() != value) continue;
                    if (!any) any = edge;
                    if (edge->Member().GetBit(own)) next = edge;
                }
                if (!next) next = any;
                if (!next) break;
                next->SetTag(OverlayTagTraced);
                double convexity = 0;
                v = OtherEnd(*v, *next, convexity);
                part.AddVertex(v->Point(), convexity);
            }
        }
    }
    contour.AppendParts(*points);
}

// ---- Alternate-edge repair -------------------------------------------------------------

void TDeleteAlternate::Reset() {
    oddVertices_.Clear();
    reached_.Clear();
    graph_.Clear();
}

namespace {

bool IsCandidate(const TTopoEdge& edge) {
    return edge.Tag() == OverlayTagOut || edge.Tag() == OverlayTagAmbiguous;
}

double RibLength(const TGraphRib& rib) {
    return Geometry::EdgeLength(static_cast<const TTopoEdge*>(rib.Data)->GetEdgeRecord());
}

TGraphNode* OtherNode(const TGraphRib& rib, const TGraphNode* node) {
    return rib.Node1() == node ? rib.Node2() : rib.Node1();
}

} // namespace

void TDeleteAlternate::Run() {
    TTopoNet& net = net_;
    TMemoryStream kept;
    net.SaveTags(kept);
    Reset();

    // Result edges per vertex; a vertex with none but a candidate edge is 1.
    std::unordered_map<const TTopoVertex*, int32_t> resultEdges;
    for (int32_t i = 0; i < net.GetVertexCount(); ++i) {
        TTopoVertex* const vertex = net.GetVertex(i);
        const int32_t n = EdgesTagged(*vertex, OverlayTagIn);
        resultEdges[vertex] = n;
        bool candidate = false;
        for (int32_t k = 0; k < vertex->EdgeCount() && !candidate; ++k)
            candidate = IsCandidate(*vertex->GetEdge(k));
        vertex->SetTag(n == 0 && candidate ? OverlayTagIn : OverlayTagOut);
        if (n % 2 == 1) oddVertices_.Add(vertex);
    }
    const int32_t k = oddVertices_.Count();
    if (k % 2 == 1) throw Exception(Format(kBrokenNet, {k}));
    if (k == 0) return;

    // The graph: nodes for the vertices without result edges, then for the
    // odd vertices (odd vertex j is node NodeCount - k + j); a rib for the
    // shortest candidate edge between two nodes.
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i)
        if (net.GetEdge(i)->AllContoursEven()) net.GetEdge(i)->SetTag(OverlayTagNoBoundary);
    std::unordered_map<const TTopoVertex*, TGraphNode*> nodeOf;
    const auto addNode = [&](TTopoVertex* vertex) {
        TGraphNode* const node = graph_.AddNode();
        node->Data = vertex;
        nodeOf[vertex] = node;
    };
    for (int32_t i = 0; i < net.GetVertexCount(); ++i)
        if (net.GetVertex(i)->Tag() == OverlayTagIn) addNode(net.GetVertex(i));
    for (int32_t j = 0; j < k; ++j)
        addNode(oddVertices_.GetItem(j));
    const auto evenNonZero = [&](const TTopoVertex* vertex) {
        const int32_t n = resultEdges[vertex];
        return n != 0 && n % 2 == 0;
    };
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i) {
        const TTopoEdge& edge = *net.GetEdge(i);
        if (!IsCandidate(edge)) continue;
        TTopoVertex* const v1 = edge.V1();
        TTopoVertex* const v2 = edge.V2();
        if (evenNonZero(v1) || evenNonZero(v2)) continue;
        TTopoEdge* shortest = nullptr;
        double shortestLength = 0;
        for (int32_t e = 0; e < v1->EdgeCount(); ++e) {
            TTopoEdge* const other = v1->GetEdge(e);
            if (!IsCandidate(*other) || (other->V1() != v2 && other->V2() != v2)) continue;
            const double length = Geometry::EdgeLength(other->GetEdgeRecord());
            if (!shortest || length < shortestLength) {
                shortest = other;
                shortestLength = length;
            }
        }
        TGraphNode* const a = nodeOf[v1];
        TGraphNode* const b = nodeOf[v2];
        if (!shortest || !a || !b || graph_.FindRib(a, b)) continue;
        graph_.AddRib(a, b)->Data = shortest;
    }
    const int32_t nodeCount = graph_.NodeCount();
    for (int32_t i = 0; i < nodeCount; ++i)
        graph_.GetNode(i)->Index = i;
    const auto oddNode = [&](int32_t j) { return graph_.GetNode(nodeCount - k + j); };

    std::vector<double> distance(size_t(nodeCount), -1);
    std::vector<bool> matched(size_t(k), false);
    std::vector<TTopoEdge*> contributed;
    for (int32_t i = 0; i < k; ++i) {
        if (matched[size_t(i)]) continue;
        TGraphNode* const source = oddNode(i);

        // Shortest distances from the source, until every unmatched odd
        // vertex is reached or nothing more can be.
        reached_.Clear();
        std::fill(distance.begin(), distance.end(), -1);
        reached_.SetBit(source->Index, true);
        distance[size_t(source->Index)] = 0;
        TGraphNode* current = source;
        const auto allOddDone = [&] {
            for (int32_t j = 0; j < k; ++j)
                if (!matched[size_t(j)] && !reached_.GetBit(nodeCount - k + j)) return false;
            return true;
        };
        while (!allOddDone()) {
            const double base = distance[size_t(current->Index)];
            for (int32_t j = 0; j < nodeCount; ++j) {
                if (reached_.GetBit(j)) continue;
                const TGraphRib* const rib = graph_.FindRib(current, graph_.GetNode(j));
                if (!rib) continue;
                const double candidate = base + RibLength(*rib);
                double& d = distance[size_t(j)];
                if (d < 0 || candidate <= d) d = candidate;
            }
            int32_t best = -1;
            for (int32_t j = 0; j < nodeCount; ++j)
                if (!reached_.GetBit(j) && distance[size_t(j)] >= 0 &&
                    (best < 0 || distance[size_t(j)] < distance[size_t(best)]))
                    best = j;
            if (best < 0) break;
            current = graph_.GetNode(best);
            reached_.SetBit(best, true);
        }
        matched[size_t(i)] = true;

        // The nearest unmatched odd vertex after i.
        int32_t partner = -1;
        for (int32_t j = i + 1; j < k; ++j) {
            const double d = distance[size_t(oddNode(j)->Index)];
            if (!matched[size_t(j)] && d >= 0 &&
                (partner < 0 || d < distance[size_t(oddNode(partner)->Index)]))
                partner = j;
        }
        if (partner < 0) continue;

        // Back from the partner along ribs whose lengths account for the
        // distances, to the source. Distances fall at every step, so a trace
        // takes fewer steps than there are nodes.
        const TGraphNode* node = oddNode(partner);
        double d = distance[size_t(node->Index)];
        for (int32_t step = 0; step < nodeCount && node; ++step) {
            const TGraphNode* next = nullptr;
            for (int32_t r = 0; r < node->RibCount(); ++r) {
                const TGraphRib& rib = *node->GetRib(r);
                const TGraphNode* const other = OtherNode(rib, node);
                if (other == source) {
                    contributed.push_back(static_cast<TTopoEdge*>(rib.Data));
                    break;
                }
                const double dOther = distance[size_t(other->Index)];
                if (dOther >= 0 && std::fabs(d - dOther - RibLength(rib)) < net.Tolerance()) {
                    contributed.push_back(static_cast<TTopoEdge*>(rib.Data));
                    next = other;
                    d = dOther;
                    break;
                }
            }
            node = next;
        }
        matched[size_t(partner)] = true;
    }

    net.LoadTags(kept);
    for (TTopoEdge* const edge : contributed)
        edge->SetTag(OverlayTagIn);
}

} // namespace korvo
