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
#include <vector>

#include "geometry/AreaRingTracing.h"
#include "geometry/Geometry.h"
#include "platform/ComBase.h"
#include "platform/SysUtils.h"

namespace korvo {

using Geomet::TDPoint;
using TopoNets::TTopoEdge;
using TopoNets::TTopoNet;
using TopoNets::TTopoVertex;

namespace {

// Room for the vertices of most rings at once.
constexpr int32_t kRingRoom = 8;
constexpr const char* kBrokenNet = "Некорректная топосеть: нарушение топологии(%d)";

using AreaRingTracing::Deviation;
using AreaRingTracing::InsideOddRings;
using AreaRingTracing::ReverseRing;

bool TagEquals(const TTopoEdge& edge, int32_t value) {
    return edge.Tag() == value;
}

double GuideCost(const TTopoVertex& vertex, const TTopoEdge& edge, double guide) {
    return Deviation(DirectionAt(vertex, edge), guide);
}

double OuterTurnCost(const TTopoVertex& vertex, const TTopoEdge& edge, double angle) {
    return AreaRingTracing::OuterTurn(DirectionAt(vertex, edge), angle);
}

double HoleTurnCost(const TTopoVertex& vertex, const TTopoEdge& edge, double angle) {
    return AreaRingTracing::HoleTurn(DirectionAt(vertex, edge), angle);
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

// Every coordinate DirectionAt reads for the edge at the vertex is finite:
// the vertex's, the far end's and, for a curved edge, the centre's. The
// direction is then a number in [0, 2pi).
bool RingDirectionIsANumber(const TTopoVertex& vertex, const TTopoEdge& edge) {
    double convexity = 0;
    const TDPoint& at = vertex.Point();
    const TDPoint& far = OtherEnd(vertex, edge, convexity)->Point();
    const TDPoint& center = edge.Center();
    return std::isfinite(at.X) && std::isfinite(at.Y) && std::isfinite(far.X) && std::isfinite(far.Y) &&
           (Geometry::ArcIsStraight(edge.GetArc()) || (std::isfinite(center.X) && std::isfinite(center.Y)));
}

// The ring's next edge at v, reached along x: PickEdgeAt with turnCost from
// the way back. A single edge tagged value is taken without working out the
// turns where both directions are numbers, as a turn is then below the
// search's start; nil when no edge is tagged value.
TTopoEdge* NextRingEdge(const TTopoVertex& v, const TTopoEdge& x, int32_t value, TPickEdgeCost turnCost) {
    TTopoEdge* only = nullptr;
    int32_t count = 0;
    for (int32_t i = 0; i < v.EdgeCount() && count < 2; ++i) {
        TTopoEdge* const edge = v.GetEdge(i);
        if (edge->Tag() != value) continue;
        only = edge;
        ++count;
    }
    if (count == 0) return nullptr;
    if (count == 1 && RingDirectionIsANumber(v, *only) && RingDirectionIsANumber(v, x)) return only;
    TTopoEdge* next = nullptr;
    PickEdgeAt(v, TagEquals, value, next, turnCost, DirectionAt(v, x));
    return next;
}

} // namespace

// ---- Ring tracing rules -----------------------------------------------------------------

namespace AreaRingTracing {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
} // namespace

double Deviation(double angle, double guide) {
    const double d = std::fmod(std::fabs(angle - guide), kTwoPi);
    return d > kPi ? kTwoPi - d : d;
}

double OuterTurn(double direction, double back) {
    return Geomet::NormalizeAngleHalfOpen(direction - back);
}

double HoleTurn(double direction, double back) {
    return Geomet::NormalizeAngleHalfOpen(back - direction);
}

// bounds: measured here for the rings built since the last call. The
// location's ray runs towards +X: a ring whose box the ray misses by more
// than a few tolerances cannot hold the point, and is not asked.
bool InsideOddRings(const Contours::TContour& contour, std::vector<Geomet::TDRect>& bounds, const TDPoint& p,
                    double tolerance) {
    for (int32_t i = int32_t(bounds.size()); i < contour.GetPartCount(); ++i) {
        Geomet::TDRect box;
        if (!contour.GetPart(i)->GetBounds(box)) Geometry::SetRectEmpty(box);
        bounds.push_back(box);
    }
    const double margin = 4 * tolerance;
    int32_t count = 0;
    for (int32_t i = 0; i < contour.GetPartCount(); ++i) {
        const Geomet::TDRect& b = bounds[size_t(i)];
        if (p.X > b.X2 + margin || p.Y < b.Y1 - margin || p.Y > b.Y2 + margin) continue;
        const Contours::TContourPart& part = *contour.GetPart(i);
        if (part.Closed() && part.LocatePoint(p, tolerance) == 1) ++count;
    }
    return count % 2 == 1;
}

// A vertex holds the bulge of the edge ending at it.
void ReverseRing(Contours::TContourPart& part) {
    const int32_t n = part.GetVertexCount();
    std::vector<Geometry::TDVertex> reversed(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        const Geometry::TDVertex& v = part.GetVertex((n - k) % n);
        reversed[size_t(k)] = {v.X, v.Y, -part.GetConvexity((n - k + 1) % n)};
    }
    for (int32_t k = 0; k < n; ++k)
        part.SetVertex(k, reversed[size_t(k)]);
}

} // namespace AreaRingTracing

// ---- Area builder ----------------------------------------------------------------------

void TAreaContourBuilderByData::Build(Contours::TContour& contour) {
    contour.Clear();
    TTopoNet& net = Net();
    const double tol = net.Tolerance();
    const int32_t value = Value();
    TopoNets::TKeyedEdges edges;
    TopoNets::KeyEdgesByLeftmostX(net, edges);
    // The box of each ring traced so far, by part index (InsideOddRings
    // measures them as later rings ask).
    std::vector<Geomet::TDRect> ringBounds;

    for (const auto& [leftX, edgePtr] : edges) {
        TTopoEdge& e = *edgePtr;
        if (e.Tag() != value) continue;
        const bool hole =
            InsideOddRings(contour, ringBounds, Geometry::ArcMidPoint(e.GetEdgeRecord(), tol), tol);
        const double guide = hole ? AreaRingTracing::HoleGuide : AreaRingTracing::OuterGuide;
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
        part.Clear(kRingRoom);
        TTopoVertex* v = start;
        double convexity = 0;
        TTopoEdge* x = first;
        for (;;) {
            x->SetTag(OverlayTagTraced);
            part.AddVertex(v->Point(), convexity);
            v = OtherEnd(*v, *x, convexity);
            if (v == start) break;
            x = NextRingEdge(*v, *x, value, turnCost);
            if (!x) break;
        }
        if (v == start)
            part.SetConvexity(0, convexity);
        else
            part.AddVertex(v->Point(), convexity);
        part.SetClosed(true);
        // Where the edges at the start leave in one direction (an arc
        // tangent to a straight edge) the guide cannot choose between them
        // and the trace may run the wrong way round.
        if (part.GetAreaSign() == (hole ? 1 : -1)) ReverseRing(part);
    }
}

// ---- Line builder ----------------------------------------------------------------------

namespace {

// The vertices a traced path has room for before it grows.
constexpr int32_t kPathRoom = 4;

} // namespace

void TLinearContourBuilderByData::Build(Contours::TContour& contour) {
    contour.Clear();
    TTopoNet& net = Net();
    const int32_t value = Value();

    // The vertices with result edges, those with an odd number of them
    // first, then by that number; the order among equals is the net's. A
    // vertex without one starts no path (tracing only takes edges away); if
    // it is a result itself it is a lone point, in the net's order.
    std::vector<std::pair<TTopoVertex*, int32_t>> order;
    ComPtr<Contours::TContour> points;
    for (int32_t i = 0; i < net.GetVertexCount(); ++i) {
        TTopoVertex* const vertex = net.GetVertex(i);
        const int32_t count = EdgesTagged(*vertex, value);
        if (count > 0) {
            if (order.empty()) order.reserve(size_t(net.GetVertexCount() - i));
            order.emplace_back(vertex, count);
        } else if (vertex->Tag() == value) {
            if (!points) points = ComPtr<Contours::TContour>(new Contours::TContour);
            points->NewPart()->AddVertex(vertex->Point(), 0);
        }
    }
    const auto before = [](const std::pair<TTopoVertex*, int32_t>& a, const std::pair<TTopoVertex*, int32_t>& b) {
        const bool oddA = a.second % 2 == 1;
        const bool oddB = b.second % 2 == 1;
        if (oddA != oddB) return oddA;
        return a.second < b.second;
    };
    // A small net's few vertices by insertion, without the merge sort's buffer.
    constexpr size_t kInsertionSortedVertices = 32;
    StableSortSmall(order, kInsertionSortedVertices, before);

    for (const auto& entry : order) {
        TTopoVertex* v = entry.first;
        while (HasEdgeTagged(*v, value)) {
            Contours::TContourPart& part = *contour.NewPart();
            // The room a path of two or three vertices ends with, in one step.
            part.Clear(kPathRoom);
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
    if (points) contour.AppendParts(*points);
}

// ---- Alternate-edge repair -------------------------------------------------------------

void TDeleteAlternate::Reset() {
    oddVertices_.Clear();
    reached_.Clear();
    graph_.Clear();
}

namespace {

using TNodeMap = std::unordered_map<const TTopoVertex*, TGraphNode*>;
using TCountMap = std::unordered_map<const TTopoVertex*, int32_t>;

bool IsCandidate(const TTopoEdge& edge) {
    return edge.Tag() == OverlayTagOut || edge.Tag() == OverlayTagAmbiguous;
}

TTopoEdge* RibEdge(const TGraphRib& rib) {
    return static_cast<TTopoEdge*>(rib.Data);
}

double RibLength(const TGraphRib& rib) {
    return Geometry::EdgeLength(RibEdge(rib)->GetEdgeRecord());
}

TGraphNode* OtherNode(const TGraphRib& rib, const TGraphNode* node) {
    return rib.Node1() == node ? rib.Node2() : rib.Node1();
}

// A rib for every candidate edge between two nodes, carrying the shortest
// candidate edge between its vertices; none at a vertex with a non-zero
// even number of result edges, and one rib at most per pair of nodes.
void AddCandidateRibs(const TTopoNet& net, TGraph& graph, TNodeMap& nodeOf, TCountMap& resultEdges) {
    const auto evenNonZero = [&](const TTopoVertex* vertex) {
        const int32_t n = resultEdges[vertex];
        return n != 0 && n % 2 == 0;
    };
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i) {
        const TTopoEdge& edge = *net.GetEdge(i);
        if (!IsCandidate(edge)) continue;
        const TTopoVertex* const v1 = edge.V1();
        const TTopoVertex* const v2 = edge.V2();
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
        if (!shortest || !a || !b || graph.FindRib(a, b)) continue;
        graph.AddRib(a, b)->Data = shortest;
    }
}

// Shortest distances over the graph from one odd vertex, which the repair
// pairs with the nearest unmatched odd vertex after it. Odd vertex j is node
// NodeCount - k + j; a distance below 0 means none.
class TPairSearch {
public:
    TPairSearch(const TGraph& graph, int32_t oddCount, TBitArray& reached)
        : graph_(graph), nodeCount_(graph.NodeCount()), oddCount_(oddCount), reached_(reached),
          distance_(size_t(nodeCount_), -1), matched_(size_t(oddCount), false) {}

    bool Matched(int32_t odd) const { return matched_[size_t(odd)]; }
    void SetMatched(int32_t odd) { matched_[size_t(odd)] = true; }
    TGraphNode* OddNode(int32_t odd) const { return graph_.GetNode(nodeCount_ - oddCount_ + odd); }

    // A linear scan for the next node; stops once every unmatched odd
    // vertex is reached, or nothing more can be.
    void Distances(TGraphNode* source) {
        reached_.Clear();
        std::fill(distance_.begin(), distance_.end(), -1);
        reached_.SetBit(source->Index, true);
        distance_[size_t(source->Index)] = 0;
        TGraphNode* current = source;
        while (!AllOddReached()) {
            const double base = Distance(current);
            for (int32_t j = 0; j < nodeCount_; ++j) {
                if (reached_.GetBit(j)) continue;
                const TGraphRib* const rib = graph_.FindRib(current, graph_.GetNode(j));
                if (!rib) continue;
                const double candidate = base + RibLength(*rib);
                double& d = distance_[size_t(j)];
                if (d < 0 || candidate <= d) d = candidate;
            }
            int32_t best = -1;
            for (int32_t j = 0; j < nodeCount_; ++j) {
                const double d = distance_[size_t(j)];
                if (!reached_.GetBit(j) && d >= 0 && (best < 0 || d < distance_[size_t(best)])) best = j;
            }
            if (best < 0) break;
            current = graph_.GetNode(best);
            reached_.SetBit(best, true);
        }
    }

    // The unmatched odd vertex after odd with the least distance, or -1.
    int32_t Partner(int32_t odd) const {
        int32_t partner = -1;
        for (int32_t j = odd + 1; j < oddCount_; ++j) {
            const double d = Distance(OddNode(j));
            if (!Matched(j) && d >= 0 && (partner < 0 || d < Distance(OddNode(partner)))) partner = j;
        }
        return partner;
    }

    // From node back to source along ribs whose lengths account for the
    // distances; their edges go to path. Distances fall at every step, so a
    // trace takes fewer steps than there are nodes.
    void Trace(const TGraphNode* node, const TGraphNode* source, double tolerance,
               std::vector<TTopoEdge*>& path) const {
        double d = Distance(node);
        for (int32_t step = 0; step < nodeCount_ && node; ++step) {
            const TGraphNode* next = nullptr;
            for (int32_t r = 0; r < node->RibCount(); ++r) {
                const TGraphRib& rib = *node->GetRib(r);
                const TGraphNode* const other = OtherNode(rib, node);
                if (other == source) {
                    path.push_back(RibEdge(rib));
                    break;
                }
                const double dOther = Distance(other);
                if (dOther >= 0 && std::fabs(d - dOther - RibLength(rib)) < tolerance) {
                    path.push_back(RibEdge(rib));
                    next = other;
                    d = dOther;
                    break;
                }
            }
            node = next;
        }
    }

private:
    double Distance(const TGraphNode* node) const { return distance_[size_t(node->Index)]; }

    bool AllOddReached() const {
        for (int32_t j = 0; j < oddCount_; ++j)
            if (!Matched(j) && !reached_.GetBit(OddNode(j)->Index)) return false;
        return true;
    }

    const TGraph& graph_;
    int32_t nodeCount_;
    int32_t oddCount_;
    TBitArray& reached_;
    std::vector<double> distance_;
    std::vector<bool> matched_;
};

} // namespace

void TDeleteAlternate::Run() {
    TTopoNet& net = net_;
    Reset();

    // One pass over the vertices: result edges per vertex (by vertex index),
    // the odd vertices listed, the vertex's tag kept, and the tag 1 for a
    // vertex with no result edge but a candidate edge, else -1.
    const int32_t vertexCount = net.GetVertexCount();
    std::vector<int32_t>& resultCounts = resultCounts_;
    std::vector<int32_t>& kept = keptTags_;
    resultCounts.resize(size_t(vertexCount));
    kept.resize(size_t(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i) {
        TTopoVertex* const vertex = net.GetVertex(i);
        int32_t n = 0;
        bool candidate = false;
        for (void* const item : vertex->Edges().Items()) {
            const TTopoEdge& edge = *static_cast<TTopoEdge*>(static_cast<TObject*>(item));
            n += edge.Tag() == OverlayTagIn ? 1 : 0;
            candidate = candidate || IsCandidate(edge);
        }
        resultCounts[size_t(i)] = n;
        if (n % 2 == 1) oddVertices_.Add(vertex);
        kept[size_t(i)] = vertex->Tag();
        vertex->SetTag(n == 0 && candidate ? OverlayTagIn : OverlayTagOut);
    }
    const int32_t k = oddVertices_.Count();
    if (k % 2 == 1) throw Exception(Format(kBrokenNet, {k}));
    // The tags are put back after a search for paths; without one (no odd
    // vertex, the usual case) they need not be kept.
    if (k == 0) return;
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i)
        kept.push_back(net.GetEdge(i)->Tag());
    TCountMap resultEdges;
    for (int32_t i = 0; i < vertexCount; ++i)
        resultEdges[net.GetVertex(i)] = resultCounts[size_t(i)];

    // Nodes for the vertices without result edges, then for the odd ones.
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i)
        if (net.GetEdge(i)->AllContoursEven()) net.GetEdge(i)->SetTag(OverlayTagNoBoundary);
    TNodeMap nodeOf;
    const auto addNode = [&](TTopoVertex* vertex) {
        TGraphNode* const node = graph_.AddNode();
        node->Data = vertex;
        nodeOf[vertex] = node;
    };
    for (int32_t i = 0; i < net.GetVertexCount(); ++i)
        if (net.GetVertex(i)->Tag() == OverlayTagIn) addNode(net.GetVertex(i));
    for (int32_t j = 0; j < k; ++j)
        addNode(oddVertices_.GetItem(j));
    AddCandidateRibs(net, graph_, nodeOf, resultEdges);
    for (int32_t i = 0; i < graph_.NodeCount(); ++i)
        graph_.GetNode(i)->Index = i;

    TPairSearch search(graph_, k, reached_);
    std::vector<TTopoEdge*> path;
    for (int32_t i = 0; i < k; ++i) {
        if (search.Matched(i)) continue;
        TGraphNode* const source = search.OddNode(i);
        search.Distances(source);
        search.SetMatched(i);
        const int32_t partner = search.Partner(i);
        if (partner < 0) continue;
        search.Trace(search.OddNode(partner), source, net.Tolerance(), path);
        search.SetMatched(partner);
    }

    // The kept tags back: every vertex's, then every edge's, in list order.
    for (int32_t i = 0; i < vertexCount; ++i)
        net.GetVertex(i)->SetTag(kept[size_t(i)]);
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i)
        net.GetEdge(i)->SetTag(kept[size_t(vertexCount + i)]);
    for (TTopoEdge* const edge : path)
        edge->SetTag(OverlayTagIn);
}

} // namespace korvo
