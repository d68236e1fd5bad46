// The spatial relation matrix: preparing A, and comparing it with B class by
// class. Every step first asks whether the cells it can change are still
// open, and every loop ends as soon as they are not.
#include "geometry/SpatialRelations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/TaskExecutions.h"
#include "geometry/AreaRingTracing.h"
#include "geometry/CleanRings.h"
#include "geometry/HoleCalculators.h"
#include "geometry/SpatialOperations.h"

namespace korvo {

using Contours::TContour;
using Contours::TContourPart;
using Geomet::TDArc;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geomet::TDRect;
using Geometry::TDPointWithDataArray;

const TRelationCells RelationCaseTable = {{
    {4, 4, 4, 4, 4, 4},
    {4, 12, 4, 12, 8, 8},
    {4, 4, 4, 4, 4, 4},
    {4, 12, 4, 12, 8, 8},
    {4, 8, 4, 8, 16, 16},
    {4, 8, 4, 8, 16, 16},
}};

namespace {

// DE-9IM group of each class: 0 interior, 1 boundary, 2 exterior.
constexpr int32_t kGroupOfClass[RelationClassCount] = {1, 1, 0, 0, 0, 2};

bool IsPointPart(const TContourPart& part) {
    return !part.Closed() && part.GetVertexCount() == 1;
}

// An open part counts as a line unless it has exactly one vertex.
bool IsLinePart(const TContourPart& part) {
    return !part.Closed() && part.GetVertexCount() != 1;
}

TDPoint VertexPoint(const TContourPart& part, int32_t index) {
    const Geometry::TDVertex& v = part.GetVertex(index);
    return {v.X, v.Y};
}

void FillRow(TRelationCells& cells, int32_t row, uint8_t value) {
    cells[size_t(row)].fill(value);
}

void FillColumn(TRelationCells& cells, int32_t column, uint8_t value) {
    for (auto& row : cells)
        row[size_t(column)] = value;
}

uint8_t& Cell(TRelationCells& cells, int32_t a, int32_t b) {
    return cells[size_t(a)][size_t(b)];
}

// What one edge of B adds on its own: a point where something crosses it, a
// line where something overlaps it.
uint8_t EdgeKind(const TRelationEdgeStatus& s) {
    return uint8_t((s.Crossing ? RelationCellPoint : 0) |
                   ((s.ContactKind & RelationOverlapContact) ? RelationCellLine : 0));
}

// What the joint of two consecutive edges of B adds: a line for an overlap
// of either, a point unless nothing crosses either edge and any point
// contact at the joint belongs to an overlap.
uint8_t JointKind(const TRelationEdgeStatus& previous, const TRelationEdgeStatus& current) {
    uint8_t kind =
        ((previous.ContactKind | current.ContactKind) & RelationOverlapContact) ? RelationCellLine : 0;
    const bool quiet = !previous.Crossing && !current.Crossing &&
                       (!previous.PointAtEnd || previous.OverlapAtEnd || current.OverlapAtStart) &&
                       (!current.PointAtStart || current.OverlapAtStart || previous.OverlapAtEnd);
    if (!quiet) kind |= RelationCellPoint;
    return kind;
}

bool IsTouchPieceEnd(int32_t tag) {
    return tag == MiddleTagToTouch || tag == MiddleTagBetweenTouches;
}

bool IsTouchPieceStart(int32_t tag) {
    return tag == MiddleTagFromTouch || tag == MiddleTagBetweenTouches;
}

TDRect Grown(const TDRect& r) {
    TDRect grown = r;
    Geometry::InflateRect(grown, RelationTolerance, RelationTolerance);
    return grown;
}

bool InRect(const TDRect& r, const TDPoint& p) {
    return Geometry::RectContainsX(r, p.X) && Geometry::RectContainsY(r, p.Y);
}

// A clean ring keeps this clearance between its edges where they do not
// join, and a point this far from every edge is located by its ray alone:
// well beyond the tolerance the net snaps within.
constexpr double kCleanRingClearance = CleanRings::ClearanceInTolerances * RelationTolerance;

// From this many edges on, B's area is located through bands rather than
// by walking all its edges for every point.
constexpr int32_t kBandedAreaEdges = 64;

double CleanRingDistanceSq(const TDPoint& p, const TDPoint& a, const TDPoint& b) {
    return CleanRings::DistanceSq(p, a, b);
}

bool CleanRingPointClear(const TDPoint& p, const TDArcInfo& e) {
    return CleanRingDistanceSq(p, e.P1, e.P2) > kCleanRingClearance * kCleanRingClearance;
}

} // namespace

// ---- DE-9IM and relation bits -----------------------------------------------------------

void RelationClassMatrixToDE9IM(const TRelationClassMatrix& table, TDE9IMMatrix& matrix) {
    ClearDE9IM(matrix);
    uint8_t bits[3][3] = {};
    for (int32_t a = 0; a < RelationClassCount; ++a)
        for (int32_t b = 0; b < RelationClassCount; ++b)
            bits[kGroupOfClass[a]][kGroupOfClass[b]] |= table.R[size_t(a)][size_t(b)];
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) {
            const uint8_t v = bits[i][j];
            matrix[i][j] = (v & RelationCellArea)    ? DE9IMArea
                           : (v & RelationCellLine)  ? DE9IMLine
                           : (v & RelationCellPoint) ? DE9IMPoint
                                                     : DE9IMEmpty;
        }
}

int32_t RelationMaskOfMatrix(const TDE9IMMatrix& matrix) {
    int32_t mask = 0;
    if (DE9IMIntersects(matrix)) mask |= RelationIntersects;
    if (DE9IMTouches(matrix)) mask |= RelationTouches;
    if (DE9IMContains(matrix)) mask |= RelationContains;
    if (DE9IMWithin(matrix)) mask |= RelationWithin;
    return mask;
}

int32_t RelationMaskOfClassMatrix(const TRelationClassMatrix& table) {
    TDE9IMMatrix matrix;
    RelationClassMatrixToDE9IM(table, matrix);
    return RelationMaskOfMatrix(matrix);
}

// ---- TOriginalRelationContour -------------------------------------------------------------

TOriginalRelationContour::TOriginalRelationContour()
    : area_(new TContour), areaNet_(GetNullTaskExecution(), RelationTolerance, TopoNets::TopoNetClosedParts),
      linesNet_(GetNullTaskExecution(), RelationTolerance, TopoNets::TopoNetOpenParts) {}

void TOriginalRelationContour::Clear() {
    points_.Clear();
    lineEnds_.Clear();
    lineEdges_.Clear();
    areaEdges_.Clear();
    areaNet_.Clear();
    cleanRing_ = false;
    cleanRings_ = false;
    ringNetBuilt_ = false;
    ringPending_ = false;
    ringProvenClean_ = false;
    area_->Clear();
    holes_.Init(0);
    presence_ = {};
    linePieces_.clear();
    areaPieces_.clear();
}

void TOriginalRelationContour::Prepare(const TContour& a) {
    PrepareLazily(a);
    Settle();
}

void TOriginalRelationContour::PrepareLazily(const TContour& a) {
    Clear();
    PrepareLines(a);
    ringPending_ = TakeRing(a);
    if (!ringPending_ && !TakeCleanRings(a)) PrepareArea(a);
    FillPresence();
}

void TOriginalRelationContour::SettleRing() {
    ringPending_ = false;
    if (!FinishCleanRing()) {
        // Not clean after all: the net cleans the ring as it came.
        const ComPtr<TContour> ring = RingAsItCame();
        area_->Clear();
        areaEdges_.Clear();
        areaPieces_.clear();
        PrepareArea(*ring);
    }
    FillPresence();
}

// A pending ring has an area whichever way it settles: it has three edges
// or more, and the net keeps a clean ring as it stands.
void TOriginalRelationContour::FillPresence() {
    for (auto& row : presence_)
        row.fill(1);
    if (points_.Count() == 0) FillRow(presence_, rcPoint, 0);
    if (lineEnds_.Count() == 0) FillRow(presence_, rcLineEnd, 0);
    if (lineEdges_.Count() == 0) FillRow(presence_, rcLineInterior, 0);
    if (areaEdges_.Count() == 0 && !ringPending_) {
        FillRow(presence_, rcAreaBoundary, 0);
        FillRow(presence_, rcAreaInterior, 0);
    }
}

void TOriginalRelationContour::PrepareLines(const TContour& a) {
    const ComPtr<TContour> lines(new TContour);
    for (int32_t i = 0; i < a.GetPartCount(); ++i) {
        TContourPart* const part = a.GetPart(i);
        if (part->Closed()) continue;
        if (part->GetVertexCount() == 1) {
            points_.Add(VertexPoint(*part, 0));
        } else {
            lineEnds_.ToggleEnds(*part);
            lines->AddPart(part);
        }
    }
    if (TakeCleanLines(*lines)) return;
    // The boundary points are the line ends by the mod-2 rule; a net vertex's
    // degree would miss a stretch that a line runs twice.
    TopoNets::TTopoNet& net = linesNet_;
    net.ResetAsNew(RelationTolerance);
    net.AddContour(*lines);
    // The connected pieces of the lines, by joining the ends of every edge.
    std::vector<int32_t> root(size_t(net.GetVertexCount()));
    std::iota(root.begin(), root.end(), 0);
    for (int32_t i = 0; i < net.GetVertexCount(); ++i)
        net.GetVertex(i)->SetTag(i);
    const auto find = [&](int32_t v) {
        while (root[size_t(v)] != v)
            v = root[size_t(v)] = root[size_t(root[size_t(v)])];
        return v;
    };
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i) {
        const TopoNets::TTopoEdge* const edge = net.GetEdge(i);
        root[size_t(find(edge->V1()->Tag()))] = find(edge->V2()->Tag());
    }
    std::vector<int32_t> pieceOfRoot(root.size(), -1);
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i) {
        const TopoNets::TTopoEdge* const edge = net.GetEdge(i);
        int32_t& piece = pieceOfRoot[size_t(find(edge->V1()->Tag()))];
        if (piece < 0) {
            piece = int32_t(linePieces_.size());
            linePieces_.push_back(lineEdges_.Count());
        }
        const TDArc arc = Geometry::EdgeToArc(edge->GetEdgeRecord());
        const bool startEnd = lineEnds_.Find(arc.P1) != nullptr;
        const bool endEnd = lineEnds_.Find(arc.P2) != nullptr;
        const uint8_t mode =
            startEnd ? (endEnd ? EndModeBoth : EndModeStart) : (endEnd ? EndModeEnd : EndModeNeither);
        lineEdges_.Add(arc, mode)->Part = piece;
    }
}

bool TOriginalRelationContour::TakeCleanLines(const TContour& lines) {
    sweep_.clear();
    for (int32_t i = 0; i < lines.GetPartCount(); ++i) {
        const TContourPart& part = *lines.GetPart(i);
        const int32_t n = part.GetVertexCount();
        const Geometry::TDVertex* const vertices = part.Vertices().Items.data();
        for (int32_t k = 0; k < n; ++k) {
            const Geometry::TDVertex& v = vertices[k];
            if ((k > 0 && v.Convexity != 0) || !std::isfinite(v.X) || !std::isfinite(v.Y)) return false;
            if (k + 1 < n) sweep_.push_back({{v.X, v.Y}, {vertices[k + 1].X, vertices[k + 1].Y}, i, k});
        }
    }
    const double clear = kCleanRingClearance;
    if (!sweep_.empty() && !CleanRings::SweepEdgePairs(sweep_, clear, [clear](const CleanRings::TEdge& e,
                                                                              const CleanRings::TEdge& f) {
            if (e.Ring == f.Ring && f.Index == e.Index + 1) return CleanRings::JoinedPairClean(e, f, clear, false);
            if (e.Ring == f.Ring && e.Index == f.Index + 1) return CleanRings::JoinedPairClean(f, e, clear, false);
            return CleanRings::ClassifyPair(e, f, clear) == CleanRings::TPairKind::Apart;
        }))
        return false;
    for (const CleanRings::TEdge& e : sweep_) {
        if (e.Index == 0) linePieces_.push_back(lineEdges_.Count());
        const bool startEnd = lineEnds_.Find(e.P1) != nullptr;
        const bool endEnd = lineEnds_.Find(e.P2) != nullptr;
        const uint8_t mode =
            startEnd ? (endEnd ? EndModeBoth : EndModeStart) : (endEnd ? EndModeEnd : EndModeNeither);
        lineEdges_.Add({e.P1, e.P2, 0}, mode)->Part = int32_t(linePieces_.size()) - 1;
    }
    return true;
}

void TOriginalRelationContour::PrepareArea(const TContour& a) {
    areaNet_.AddContour(a);
    TNotIgnoreClassificator classificator(areaNet_);
    Execute(classificator, GetNullTaskExecution());
    TAreaContourBuilderByData builder(areaNet_);
    builder.SetValue(OverlayTagIn);
    builder.Build(*area_);
    THoleCalculator(RelationTolerance).Calculate(*area_, holes_);

    // Each ring of the cleaned area is a piece of its own.
    for (int32_t i = 0; i < area_->GetPartCount(); ++i) {
        const TContourPart& part = *area_->GetPart(i);
        if (part.GetEdgeCount() <= 0) continue;
        const int32_t piece = int32_t(areaPieces_.size());
        areaPieces_.push_back(areaEdges_.Count());
        for (int32_t k = 0; k < part.GetEdgeCount(); ++k)
            areaEdges_.Add(part.GetEdge(k), EndModeNeither)->Part = piece;
    }
    // Edges that the closed parts pass an even number of times are no
    // boundary of the cleaned area, but lie on A's rings all the same; each
    // is a piece of its own.
    for (int32_t i = 0; i < areaNet_.GetEdgeCount(); ++i) {
        const TopoNets::TTopoEdge* const edge = areaNet_.GetEdge(i);
        if (!edge->AllContoursEven()) continue;
        const int32_t piece = int32_t(areaPieces_.size());
        areaPieces_.push_back(areaEdges_.Count());
        areaEdges_.Add(edge->GetArc(), EndModeNeither)->Part = piece;
    }
}

// The net would leave a clean ring as it is, turned clockwise from its
// leftmost vertex as its rings run; it makes no cut, merges nothing and
// passes no edge twice. The ring is taken so turned; whether it is clean
// waits for PlaceRing or Settle.
bool TOriginalRelationContour::TakeRing(const TContour& a) {
    if (a.GetPartCount() != 1) return false;
    const TContourPart& source = *a.GetPart(0);
    const int32_t n = source.GetVertexCount();
    if (!source.Closed() || n < 3) return false;
    // The net's ring starts at the leftmost vertex; where two share its X
    // the start depends on the net's edge order.
    const Geometry::TDVertex* const vertices = source.Vertices().Items.data();
    int32_t leftmost = 0;
    bool shared = false;
    for (int32_t i = 0; i < n; ++i) {
        const Geometry::TDVertex& v = vertices[i];
        if (v.Convexity != 0 || !std::isfinite(v.X) || !std::isfinite(v.Y)) return false;
        if (v.X < vertices[leftmost].X) {
            leftmost = i;
            shared = false;
        } else if (i != leftmost && v.X == vertices[leftmost].X) {
            shared = true;
        }
    }
    if (shared) return false;
    // The signed area term by term as GetSignedArea sums it for straight
    // edges.
    double area = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Geometry::TDVertex& v = vertices[i];
        const Geometry::TDVertex& w = vertices[i + 1 == n ? 0 : i + 1];
        area += (w.X - v.X) * (w.Y + v.Y) / 2;
    }
    const bool reverse = area < 0;
    // The part of the last clean ring keeps its room unless someone else
    // holds it.
    if (!ringPart_ || ringPart_->RefCount() > 1) ringPart_ = new TContourPart;
    TContourPart* const part = area_->AddPart(ringPart_.Get());
    Geometry::TDVertexArray& ring = part->Vertices();
    ring.Init(n);
    ring.Count = n;
    // The box of its vertices, as GetBounds gives it for straight edges,
    // kept in locals while the copy runs.
    const TDPoint start = VertexPoint(source, leftmost);
    TDRect bounds{start.X, start.Y, start.X, start.Y};
    Geometry::TDVertex* const out = ring.Items.data();
    // From the leftmost vertex on, wrapping past the last (backwards past the first).
    for (int32_t i = 0, from = leftmost; i < n; ++i) {
        const Geometry::TDVertex& v = vertices[from];
        const TDPoint p{v.X, v.Y};
        out[i] = Geometry::DVertex(p, 0);
        bounds = {std::min(bounds.X1, p.X), std::min(bounds.Y1, p.Y), std::max(bounds.X2, p.X),
                  std::max(bounds.Y2, p.Y)};
        from = reverse ? (from == 0 ? n - 1 : from - 1) : (from + 1 == n ? 0 : from + 1);
    }
    ringBounds_ = bounds;
    ringStart_ = leftmost;
    ringReversed_ = reverse;
    part->SetClosed(true);
    return true;
}

bool TOriginalRelationContour::TakeCleanRings(const TContour& a) {
    constexpr size_t kCleanRingsAtMost = 16; // the rings' nesting is tested pair by pair
    sweep_.clear();
    int32_t rings = 0;
    std::array<int32_t, kCleanRingsAtMost> counts{};
    for (int32_t i = 0; i < a.GetPartCount(); ++i) {
        const TContourPart& part = *a.GetPart(i);
        if (!part.Closed()) continue;
        const int32_t n = part.GetVertexCount();
        if (n < 3 || size_t(rings) == kCleanRingsAtMost) return false;
        const Geometry::TDVertex* const vertices = part.Vertices().Items.data();
        for (int32_t k = 0; k < n; ++k) {
            const Geometry::TDVertex& v = vertices[k];
            if (v.Convexity != 0 || !std::isfinite(v.X) || !std::isfinite(v.Y)) return false;
            const Geometry::TDVertex& w = vertices[k + 1 == n ? 0 : k + 1];
            sweep_.push_back({{v.X, v.Y}, {w.X, w.Y}, rings, k});
        }
        counts[size_t(rings++)] = n;
    }
    const double clear = kCleanRingClearance;
    if (rings > 0 && !CleanRings::SweepEdgePairs(sweep_, clear, [&](const CleanRings::TEdge& e,
                                                                     const CleanRings::TEdge& f) {
            if (e.Ring == f.Ring) return CleanRings::RingPairClean(e, f, counts[size_t(e.Ring)], clear);
            return CleanRings::ClassifyPair(e, f, clear) == CleanRings::TPairKind::Apart;
        }))
        return false;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    ringBounds_ = {kInf, kInf, -kInf, -kInf}; // no ring: every point lies outside
    for (int32_t i = 0; i < a.GetPartCount(); ++i) {
        const TContourPart& source = *a.GetPart(i);
        if (!source.Closed()) continue;
        const int32_t n = source.GetVertexCount();
        TContourPart& part = *area_->NewPart();
        part.Clear(n);
        for (int32_t k = 0; k < n; ++k) {
            const TDPoint p = VertexPoint(source, k);
            part.AddVertex(p, 0);
            ringBounds_ = {std::min(ringBounds_.X1, p.X), std::min(ringBounds_.Y1, p.Y),
                           std::max(ringBounds_.X2, p.X), std::max(ringBounds_.Y2, p.Y)};
        }
        part.SetClosed(true);
    }
    THoleCalculator(RelationTolerance).Calculate(*area_, holes_);
    for (int32_t i = 0; i < area_->GetPartCount(); ++i) {
        TContourPart& part = *area_->GetPart(i);
        const double area = part.GetSignedArea();
        if (holes_.GetItem(i) ? area > 0 : area < 0) AreaRingTracing::ReverseRing(part);
        areaPieces_.push_back(areaEdges_.Count());
        for (int32_t k = 0; k < part.GetEdgeCount(); ++k)
            areaEdges_.Add(part.GetEdge(k), EndModeNeither)->Part = i;
    }
    cleanRings_ = true;
    return true;
}

// The taken ring's edge list and holes, unless it is not clean (then the
// lists are left to be cleared).
bool TOriginalRelationContour::FinishCleanRing() {
    const TContourPart& part = *area_->GetPart(0);
    areaPieces_.push_back(0);
    for (int32_t k = 0; k < part.GetEdgeCount(); ++k)
        areaEdges_.Add(part.GetEdge(k), EndModeNeither)->Part = 0;
    if (!ringProvenClean_ && !CleanRingEdges()) return false;
    THoleCalculator(RelationTolerance).Calculate(*area_, holes_);
    cleanRing_ = true;
    return true;
}

// Every edge longer than the clearance, joined edges meeting only at their
// joint, all others apart by more than the clearance. A sweep along X
// meets each pair whose boxes, grown by the clearance, overlap.
bool TOriginalRelationContour::CleanRingEdges() {
    const int32_t n = areaEdges_.Count();
    sweep_.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const TEdgeEx& edge = *areaEdges_.GetItem(i);
        sweep_[size_t(i)] = {edge.Info.P1, edge.Info.P2, 0, i};
    }
    return CleanRings::RingIsClean(sweep_, kCleanRingClearance);
}

// A's ring as it came, from the area's copy of its vertices.
ComPtr<TContour> TOriginalRelationContour::RingAsItCame() const {
    const TContourPart& area = *area_->GetPart(0);
    const int32_t n = area.GetVertexCount();
    const ComPtr<TContour> ring(new TContour);
    TContourPart* const part = ring->NewPart();
    part->Clear(n + 1);
    for (int32_t i = 0; i < n; ++i)
        part->AddVertex(VertexPoint(area, (ringReversed_ ? ringStart_ - i + n : i - ringStart_ + n) % n), 0);
    part->SetClosed(true);
    return ring;
}

void TOriginalRelationContour::BuildRingNet() {
    areaNet_.AddContour(cleanRings_ ? *area_ : *RingAsItCame());
    TNotIgnoreClassificator classificator(areaNet_);
    Execute(classificator, GetNullTaskExecution());
    ringNetBuilt_ = true;
}

int32_t TOriginalRelationContour::LocatePoint(const TDPoint& p) {
    if (!(cleanRing_ || cleanRings_) || ringNetBuilt_) return areaNet_.PointInContour(0, p);
    // Clear of the ring, and no vertex near the line of the ray towards +X:
    // the edges the ray crosses decide.
    const double clear = kCleanRingClearance;
    if (!(ringBounds_.X1 - clear < p.X && p.X < ringBounds_.X2 + clear && ringBounds_.Y1 - clear < p.Y &&
          p.Y < ringBounds_.Y2 + clear))
        return 0;
    rayEdges_.clear();
    areaEdges_.CollectInRect({p.X - clear, p.Y - clear, ringBounds_.X2 + clear, p.Y + clear}, rayEdges_);
    int32_t count = 0;
    for (const TEdgeEx* const edge : rayEdges_) {
        const TDArcInfo& e = edge->Info;
        // Near the ring, or a ray that passes near a vertex: the net decides.
        if (!CleanRingPointClear(p, e) || std::fabs(e.P1.Y - p.Y) <= clear ||
            std::fabs(e.P2.Y - p.Y) <= clear) {
            BuildRingNet();
            return areaNet_.PointInContour(0, p);
        }
        if ((e.P1.Y > p.Y) == (e.P2.Y > p.Y)) continue;
        const double x = e.P1.X + (p.Y - e.P1.Y) * (e.P2.X - e.P1.X) / (e.P2.Y - e.P1.Y);
        if (x > p.X) ++count;
    }
    return count % 2;
}

namespace {

// Beyond this a double keeps too little precision for the clearance: the
// ring sweep declines such coordinates.
constexpr double kRingSweepCoordinateLimit = 1e7;

// The signed distance of p from the line through a and b, given 1 / |ab|.
double RingLineOffset(const TDPoint& p, const TDPoint& a, const TDPoint& b, double inverseLength) {
    return CleanRings::Side(a, b, p) * inverseLength;
}

double RingInverseLength(const TDPoint& a, const TDPoint& b) {
    return 1 / std::sqrt((b.X - a.X) * (b.X - a.X) + (b.Y - a.Y) * (b.Y - a.Y));
}

// e and f cross where the ends of each lie on either side of the other's
// line, farther from it than the clearance: the one point they share lies
// inside both. along is where on each (0 at its start, 1 at its end).
bool RingEdgesCrossClearly(const TDArcInfo& e, const TDArcInfo& f, double& alongE, double& alongF) {
    const double clear = kCleanRingClearance;
    const double inverseE = RingInverseLength(e.P1, e.P2);
    const double inverseF = RingInverseLength(f.P1, f.P2);
    const double f1 = RingLineOffset(f.P1, e.P1, e.P2, inverseE);
    const double f2 = RingLineOffset(f.P2, e.P1, e.P2, inverseE);
    const double e1 = RingLineOffset(e.P1, f.P1, f.P2, inverseF);
    const double e2 = RingLineOffset(e.P2, f.P1, f.P2, inverseF);
    if (!(std::fabs(f1) > clear && std::fabs(f2) > clear && std::fabs(e1) > clear && std::fabs(e2) > clear))
        return false;
    if ((f1 > 0) == (f2 > 0) || (e1 > 0) == (e2 > 0)) return false;
    alongE = e1 / (e1 - e2);
    alongF = f1 / (f1 - f2);
    return true;
}

// An odd number of the straight ring's edges meet the ray from p towards
// +X. Only for p well clear of the ring.
bool RingHoldsPoint(const TContourPart& ring, const TDPoint& p) {
    const int32_t n = ring.GetVertexCount();
    bool inside = false;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const Geometry::TDVertex& a = ring.GetVertex(j);
        const Geometry::TDVertex& b = ring.GetVertex(i);
        if ((a.Y > p.Y) == (b.Y > p.Y)) continue;
        if (a.X + (p.Y - a.Y) * (b.X - a.X) / (b.Y - a.Y) > p.X) inside = !inside;
    }
    return inside;
}

TDPoint RingPointAlong(const TDArcInfo& e, double t) {
    return {e.P1.X + t * (e.P2.X - e.P1.X), e.P1.Y + t * (e.P2.Y - e.P1.Y)};
}

} // namespace

TOriginalRelationContour::TRingPlace TOriginalRelationContour::PlaceRing(const TContourPart& b) {
    const int32_t n = b.GetVertexCount();
    if (!(cleanRing_ || ringPending_) || !b.Closed() || n < 3) return TRingPlace::Uncertain;
    const double limit = kRingSweepCoordinateLimit;
    if (!(std::max({std::fabs(ringBounds_.X1), std::fabs(ringBounds_.Y1), std::fabs(ringBounds_.X2),
                    std::fabs(ringBounds_.Y2)}) < limit))
        return TRingPlace::Uncertain;
    const Geometry::TDVertex* const vertices = b.Vertices().Items.data();
    verticesOfB_ = vertices;
    countOfB_ = n;
    for (int32_t i = 0; i < n; ++i) {
        const Geometry::TDVertex& v = vertices[i];
        if (v.Convexity != 0 || !(std::fabs(v.X) < limit && std::fabs(v.Y) < limit))
            return TRingPlace::Uncertain;
    }

    if (!RingPairSweep(n)) return TRingPlace::Uncertain;
    if (!crossings_.empty()) {
        if (crossings_.size() % 2 != 0 || !RingCrossingsClear(true) || !RingCrossingsClear(false))
            return TRingPlace::Uncertain;
        return TRingPlace::Crossing;
    }
    // No edge meets another: a vertex of each ring tells whether it lies
    // inside the other.
    const TContourPart& ring = *area_->GetPart(0);
    const bool aInB = RingHoldsPoint(b, VertexPoint(ring, 0));
    const bool bInA = RingHoldsPoint(ring, VertexPoint(b, 0));
    if (aInB && bInA) return TRingPlace::Uncertain;
    return aInB ? TRingPlace::AInsideB : (bInA ? TRingPlace::BInsideA : TRingPlace::Apart);
}

TDArcInfo TOriginalRelationContour::EdgeOfA(int32_t index) const {
    const TContourPart& ring = *area_->GetPart(0);
    TDArcInfo e;
    e.P1 = VertexPoint(ring, index);
    e.P2 = VertexPoint(ring, index + 1 == ring.GetVertexCount() ? 0 : index + 1);
    return e;
}

TDArcInfo TOriginalRelationContour::EdgeOfB(int32_t index) const {
    const Geometry::TDVertex& v = verticesOfB_[index];
    const Geometry::TDVertex& w = verticesOfB_[index + 1 == countOfB_ ? 0 : index + 1];
    TDArcInfo e;
    e.P1 = {v.X, v.Y};
    e.P2 = {w.X, w.Y};
    return e;
}

// The pairs CleanRingEdges meets, over both rings: b's own as there, A's
// as there while A is pending (tested already once settled), and each pair
// of an edge of A and one of b apart or crossing clearly, the crossings
// kept. A sweep that answers for every pair of a pending A proves A clean.
bool TOriginalRelationContour::RingPairSweep(int32_t vertices) {
    const double clear = kCleanRingClearance;
    const int32_t n = vertices;
    const int32_t m = area_->GetPart(0)->GetVertexCount();
    const bool testA = ringPending_;
    pairEdges_.resize(size_t(m + n));
    // The box of both rings for the sweep's bands, taken on the way.
    TDRect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    const auto addRing = [this, &box](const Geometry::TDVertex* v, int32_t count, int32_t ring, size_t first) {
        for (int32_t i = 0; i < count; ++i) {
            const Geometry::TDVertex& w = v[i + 1 == count ? 0 : i + 1];
            pairEdges_[first + size_t(i)] = {{v[i].X, v[i].Y}, {w.X, w.Y}, ring, i};
            box = {std::min(box.X1, v[i].X), std::min(box.Y1, v[i].Y), std::max(box.X2, v[i].X),
                   std::max(box.Y2, v[i].Y)};
        }
    };
    addRing(area_->GetPart(0)->Vertices().Items.data(), m, 0, 0);
    addRing(verticesOfB_, n, 1, size_t(m));
    crossings_.clear();
    // PlaceRing keeps coordinates within the limit: near the origin as the
    // joint test takes it.
    static_assert(kRingSweepCoordinateLimit <= CleanRings::NearOriginInClearances * kCleanRingClearance);
    const bool swept = CleanRings::SweepEdgePairs(
        pairEdges_, clear,
        [&](const CleanRings::TEdge& e, const CleanRings::TEdge& f) {
            if (e.Ring == f.Ring) {
                if (e.Ring == 0) return !testA || CleanRings::RingPairClean(e, f, m, clear, true);
                return CleanRings::RingPairClean(e, f, n, clear, true);
            }
            const CleanRings::TEdge& ofA = e.Ring == 0 ? e : f;
            const CleanRings::TEdge& ofB = e.Ring == 0 ? f : e;
            if (CleanRings::ClassifyPair(ofA, ofB, clear) == CleanRings::TPairKind::Apart) return true;
            TRingCrossing crossing{ofA.Index, ofB.Index, 0, 0};
            if (!RingEdgesCrossClearly(EdgeOfA(ofA.Index), EdgeOfB(ofB.Index), crossing.AlongA, crossing.AlongB))
                return false;
            crossings_.push_back(crossing);
            return true;
        },
        &box);
    if (swept && testA) ringProvenClean_ = true;
    return swept;
}

// Along each edge of one ring the crossings cut it into pieces; each
// piece's middle, where the matrix locates it, must lie clear of the lines
// of the edges crossing at its ends. Other edges keep clear of it already:
// those that do not cross the edge stay clear of all of it, and a crossing
// farther on lies beyond the middle of a piece already tested.
bool TOriginalRelationContour::RingCrossingsClear(bool alongA) {
    const auto edgeOf = [&](const TRingCrossing& c, bool ofA) {
        return ofA ? EdgeOfA(c.EdgeOfA) : EdgeOfB(c.EdgeOfB);
    };
    const auto edgeIndex = [&](const TRingCrossing& c) { return alongA ? c.EdgeOfA : c.EdgeOfB; };
    const auto along = [&](const TRingCrossing& c) { return alongA ? c.AlongA : c.AlongB; };
    std::sort(crossings_.begin(), crossings_.end(), [&](const TRingCrossing& x, const TRingCrossing& y) {
        return edgeIndex(x) != edgeIndex(y) ? edgeIndex(x) < edgeIndex(y) : along(x) < along(y);
    });
    const double clear = kCleanRingClearance;
    for (size_t first = 0; first < crossings_.size();) {
        size_t last = first;
        while (last + 1 < crossings_.size() && edgeIndex(crossings_[last + 1]) == edgeIndex(crossings_[first]))
            ++last;
        const TDArcInfo e = edgeOf(crossings_[first], alongA);
        // The pieces from the edge's start to its end, between crossings.
        for (size_t i = first; i <= last + 1; ++i) {
            const TRingCrossing* const before = i > first ? &crossings_[i - 1] : nullptr;
            const TRingCrossing* const after = i <= last ? &crossings_[i] : nullptr;
            const TDPoint middle = RingPointAlong(e, ((before ? along(*before) : 0) + (after ? along(*after) : 1)) / 2);
            for (const TRingCrossing* const c : {before, after}) {
                if (!c) continue;
                const TDArcInfo g = edgeOf(*c, !alongA);
                if (!(std::fabs(RingLineOffset(middle, g.P1, g.P2, RingInverseLength(g.P1, g.P2))) > clear))
                    return false;
            }
        }
        first = last + 1;
    }
    return true;
}

// ---- TRingBands -----------------------------------------------------------------------

bool TRingBands::Build(const TContour& rings, const TDRect& bounds, double clearance) {
    Clear();
    for (int32_t i = 0; i < rings.GetPartCount(); ++i) {
        const TContourPart& part = *rings.GetPart(i);
        if (part.GetVertexCount() < 3) {
            Clear();
            return false;
        }
        for (int32_t k = 0; k < part.GetVertexCount(); ++k) {
            const Geometry::TDVertex& v = part.GetVertex(k);
            if (v.Convexity != 0 || !std::isfinite(v.X) || !std::isfinite(v.Y)) {
                Clear();
                return false;
            }
        }
        for (int32_t k = 0; k < part.GetVertexCount(); ++k)
            segments_.push_back({VertexPoint(part, k), VertexPoint(part, (k + 1) % part.GetVertexCount())});
    }
    // About four edges a band; every edge stands in each band its height,
    // grown by the clearance, meets.
    const int32_t bands = std::clamp(int32_t(segments_.size() / 4), 1, 1 << 16);
    clearance_ = clearance;
    bottom_ = bounds.Y1;
    height_ = (bounds.Y2 - bounds.Y1) / bands;
    if (!(height_ > 0) || !std::isfinite(height_)) {
        Clear();
        return false;
    }
    offsets_.assign(size_t(bands) + 1, 0);
    for (const TSegment& s : segments_) {
        const int32_t lo = BandOf(std::min(s.P1.Y, s.P2.Y) - clearance);
        const int32_t hi = BandOf(std::max(s.P1.Y, s.P2.Y) + clearance);
        for (int32_t b = lo; b <= hi; ++b)
            ++offsets_[size_t(b) + 1];
    }
    for (size_t b = 1; b < offsets_.size(); ++b)
        offsets_[b] += offsets_[b - 1];
    // Long edges crossing many bands: the walk over all edges is as good.
    if (size_t(offsets_.back()) > 8 * segments_.size()) {
        Clear();
        return false;
    }
    items_.resize(size_t(offsets_.back()));
    std::vector<int32_t> next(offsets_.begin(), offsets_.end() - 1);
    for (size_t i = 0; i < segments_.size(); ++i) {
        const TSegment& s = segments_[i];
        const int32_t lo = BandOf(std::min(s.P1.Y, s.P2.Y) - clearance);
        const int32_t hi = BandOf(std::max(s.P1.Y, s.P2.Y) + clearance);
        for (int32_t b = lo; b <= hi; ++b)
            items_[size_t(next[size_t(b)]++)] = int32_t(i);
    }
    return true;
}

void TRingBands::Clear() {
    segments_.clear();
    offsets_.clear();
    items_.clear();
}

int32_t TRingBands::BandOf(double y) const {
    const double band = std::floor((y - bottom_) / height_);
    const double last = double(offsets_.size()) - 2;
    return int32_t(std::clamp(band, 0.0, last));
}

int32_t TRingBands::Locate(const TDPoint& p) const {
    const int32_t b = BandOf(p.Y);
    int32_t count = 0;
    for (int32_t k = offsets_[size_t(b)]; k < offsets_[size_t(b) + 1]; ++k) {
        const TSegment& s = segments_[size_t(items_[size_t(k)])];
        if (std::fabs(s.P1.Y - p.Y) <= clearance_ || std::fabs(s.P2.Y - p.Y) <= clearance_ ||
            CleanRingDistanceSq(p, s.P1, s.P2) <= clearance_ * clearance_)
            return -1;
        if ((s.P1.Y > p.Y) == (s.P2.Y > p.Y)) continue;
        const double x = s.P1.X + (p.Y - s.P1.Y) * (s.P2.X - s.P1.X) / (s.P2.Y - s.P1.Y);
        if (x > p.X) ++count;
    }
    return count % 2;
}

// ---- TSpatialRelationMatrixCalculator -------------------------------------------------------

TSpatialRelationMatrixCalculator::TSpatialRelationMatrixCalculator() : areaOfB_(new TContour) {
    Geometry::SetIntersectTolerance(context_, RelationTolerance);
    Geometry::SetRectEmpty(areaOfBBounds_);
}

void TSpatialRelationMatrixCalculator::SetContour(const TContour& a) {
    original_.PrepareLazily(a);
}

void TSpatialRelationMatrixCalculator::Calculate(const TContour& b, TRelationClassMatrix& result) {
    for (auto& row : mask_)
        row.fill(1);
    Compare(b);
    result = matrix_;
}

void TSpatialRelationMatrixCalculator::Compare(const TContour& b) {
    contactEdges_.Clear();
    areaOfB_->Clear();
    bandsOfB_.Clear();
    bandsOfBTried_ = false;
    matrix_ = TRelationClassMatrix();
    sideSamples_.clear();

    lineEndsOfB_.Clear();
    for (int32_t i = 0; i < b.GetPartCount(); ++i) {
        const TContourPart& part = *b.GetPart(i);
        if (!part.Closed() && part.GetVertexCount() > 1) lineEndsOfB_.ToggleEnds(part);
    }
    // A left pending is a clean ring whenever the ring sweep answers; else
    // it is settled before anything else reads it.
    byRingSweep_ = CompareRings(b);
    if (!byRingSweep_) original_.Settle();
    RequestCells(b);
    if (!byRingSweep_) ComparePieces(b);
    Cell(matrix_.R, rcExterior, rcExterior) = RelationCellArea;
    mask_ = savedMask_;
    Mark();
    // B's parts are not kept beyond the comparison.
    areaOfB_->Clear();
    bandsOfB_.Clear();
}

namespace {

// The cells of two rings by where they lie, rows and columns area boundary,
// area interior, exterior.
using TRingPlaceCells = std::array<std::array<uint8_t, 3>, 3>;
constexpr uint8_t kRingLine = RelationCellLine;
constexpr uint8_t kRingArea = RelationCellArea;
constexpr TRingPlaceCells kRingPlaceCells[] = {
    {}, // uncertain
    {{{0, 0, kRingLine}, {0, 0, kRingArea}, {kRingLine, kRingArea, kRingArea}}},          // apart
    {{{0, kRingLine, 0}, {0, kRingArea, 0}, {kRingLine, kRingArea, kRingArea}}},          // A inside B
    {{{0, 0, kRingLine}, {kRingLine, kRingArea, kRingArea}, {0, 0, kRingArea}}},          // B inside A
    {{{RelationCellPoint, kRingLine, kRingLine}, {kRingLine, kRingArea, kRingArea}, {kRingLine, kRingArea, kRingArea}}}, // crossing
};
constexpr int32_t kRingPlaceClasses[3] = {rcAreaBoundary, rcAreaInterior, rcExterior};

} // namespace

bool TSpatialRelationMatrixCalculator::CompareRings(const TContour& b) {
    using TRingPlace = TOriginalRelationContour::TRingPlace;
    if (b.GetPartCount() != 1) return false;
    const TRingPlace place = original_.PlaceRing(*b.GetPart(0));
    if (place == TRingPlace::Uncertain) return false;
    const TRingPlaceCells& cells = kRingPlaceCells[size_t(place)];
    for (size_t a = 0; a < 3; ++a)
        for (size_t c = 0; c < 3; ++c)
            Cell(matrix_.R, kRingPlaceClasses[a], kRingPlaceClasses[c]) = cells[a][c];
    return true;
}

void TSpatialRelationMatrixCalculator::ComparePieces(const TContour& b) {
    for (int32_t i = 0; i < b.GetPartCount(); ++i) {
        TContourPart* const part = b.GetPart(i);
        if (part->GetVertexCount() == 0) continue;
        if (part->Closed()) {
            EdgesOfB(*part, rcAreaBoundary);
            areaOfB_->AddPart(part);
        } else if (part->GetVertexCount() == 1) {
            PointOfB(VertexPoint(*part, 0), rcPoint);
        } else {
            EdgesOfB(*part, rcLineInterior);
        }
    }
    for (int32_t i = 0; i < lineEndsOfB_.Count(); ++i)
        PointOfB(lineEndsOfB_.GetItem(i)->P, rcLineEnd);
    lineEndsOfB_.Clear();
    if (!areaOfB_->GetBounds(areaOfBBounds_)) Geometry::SetRectEmpty(areaOfBBounds_);

    PointsOfA(original_.Points(), rcPoint, b);
    PointsOfA(original_.LineEnds(), rcLineEnd, b);
    EdgesOfA(original_.LineEdges(), original_.LinePieces(), rcLineInterior);
    EdgesOfA(original_.AreaEdges(), original_.AreaPieces(), rcAreaBoundary);
    DeriveAreaCells();
    Holes();
    SideCells();
    // Seldom needed: only where one side's boundary enters the other's interior.
    if (Cell(matrix_.R, rcAreaBoundary, rcAreaInterior) != 0 ||
        Cell(matrix_.R, rcAreaInterior, rcAreaBoundary) != 0)
        ExteriorsBesideBoundaries();
}

void TSpatialRelationMatrixCalculator::RequestCells(const TContour& b) {
    bool points = false;
    bool lines = false;
    bool areas = false;
    for (int32_t i = 0; i < b.GetPartCount(); ++i) {
        const TContourPart& part = *b.GetPart(i);
        points = points || IsPointPart(part);
        lines = lines || IsLinePart(part);
        areas = areas || part.Closed();
    }
    TRelationCells request = original_.Presence();
    if (!points) FillColumn(request, rcPoint, 0);
    if (!lines) {
        FillColumn(request, rcLineEnd, 0);
        FillColumn(request, rcLineInterior, 0);
    }
    if (!areas) {
        FillColumn(request, rcAreaBoundary, 0);
        FillColumn(request, rcAreaInterior, 0);
    }
    if (lineEndsOfB_.Count() == 0) FillColumn(request, rcLineEnd, 0);
    for (size_t a = 0; a < mask_.size(); ++a)
        for (size_t c = 0; c < mask_[a].size(); ++c)
            mask_[a][c] &= request[a][c];
    savedMask_ = mask_;
    // The area cells are derived from these.
    if (Cell(mask_, rcAreaInterior, rcAreaInterior)) Cell(mask_, rcAreaBoundary, rcAreaInterior) = 1;
    if (Cell(mask_, rcAreaInterior, rcExterior)) Cell(mask_, rcAreaBoundary, rcExterior) = 1;
    if (Cell(mask_, rcExterior, rcAreaInterior)) Cell(mask_, rcExterior, rcAreaBoundary) = 1;
}

bool TSpatialRelationMatrixCalculator::OnLineInteriorOfA(const TDPoint& p) {
    return original_.LineEdges().ContainsPoint(p) && !original_.LineEnds().Find(p);
}

bool TSpatialRelationMatrixCalculator::OnLinesOfA(const TDPoint& p) {
    return original_.Points().Find(p) || original_.LineEnds().Find(p) ||
           original_.LineEdges().ContainsPoint(p);
}

void TSpatialRelationMatrixCalculator::PointOfB(const TDPoint& p, int32_t c) {
    TRelationCells& r = matrix_.R;
    if (IsOpen(rcPoint, c) && original_.Points().Find(p)) Cell(r, rcPoint, c) |= RelationCellPoint;
    if (IsOpen(rcLineEnd, c) && original_.LineEnds().Find(p)) Cell(r, rcLineEnd, c) |= RelationCellPoint;
    if (IsOpen(rcLineInterior, c) && OnLineInteriorOfA(p)) Cell(r, rcLineInterior, c) |= RelationCellPoint;
    if (IsOpen(rcAreaBoundary, c) && original_.AreaEdges().ContainsPoint(p)) {
        Cell(r, rcAreaBoundary, c) |= RelationCellPoint;
        return;
    }
    if (!IsOpen(rcAreaInterior, c) && !IsOpen(rcExterior, c)) return;
    switch (original_.LocatePoint(p)) {
    case 1:
        Cell(r, rcAreaInterior, c) |= RelationCellPoint;
        break;
    case 0:
        if (IsOpen(rcExterior, c) && !OnLinesOfA(p)) Cell(r, rcExterior, c) |= RelationCellPoint;
        break;
    default:
        break;
    }
}

void TSpatialRelationMatrixCalculator::EdgesOfB(const TContourPart& part, int32_t c) {
    // A line's edge within the tolerance (a repeated vertex) is no edge: it
    // would make a joint of the line's end point. A line of such edges only
    // keeps them all.
    edgesOfPart_.clear();
    for (int32_t i = 0; i < part.GetEdgeCount(); ++i) {
        const TDArc arc = part.GetEdge(i);
        if (part.Closed() || !Geometry::ArcIsTiny(arc, RelationTolerance))
            edgesOfPart_.push_back(Geometry::ArcToEdge(arc));
    }
    if (edgesOfPart_.empty())
        for (int32_t i = 0; i < part.GetEdgeCount(); ++i)
            edgesOfPart_.push_back(Geometry::ArcToEdge(part.GetEdge(i)));
    const int32_t n = int32_t(edgesOfPart_.size());
    if (n <= 0) return;
    statuses_.resize(size_t(n));
    bool located = false;
    // Whether the line's first and last vertex are boundary points of B.
    bool startIsBoundary = false;
    bool endIsBoundary = false;
    for (int32_t i = 0; i < n; ++i) {
        const TDArcInfo& e = edgesOfPart_[size_t(i)];
        uint8_t endMode = EndModeNeither;
        if (!part.Closed()) {
            if (i == 0) startIsBoundary = lineEndsOfB_.Find(e.P1) != nullptr;
            endIsBoundary = i == n - 1 && lineEndsOfB_.Find(e.P2);
            const bool startEnd = i == 0 && startIsBoundary;
            endMode = startEnd ? (endIsBoundary ? EndModeBoth : EndModeStart)
                               : (endIsBoundary ? EndModeEnd : EndModeNeither);
        }
        OneEdgeOfB(e, c, endMode, statuses_[size_t(i)], located);
    }
    TRelationCells& r = matrix_.R;
    if (n == 1) {
        Cell(r, rcLineInterior, c) |= EdgeKind(statuses_[0].Line);
        Cell(r, rcAreaBoundary, c) |= EdgeKind(statuses_[0].Area);
    } else {
        // A line whose ends meet where no other line ends joins there as a ring does.
        const TDPoint& start = edgesOfPart_.front().P1;
        const bool joined =
            part.Closed() || (Geometry::PointsNear(start, edgesOfPart_.back().P2, RelationTolerance) &&
                              !lineEndsOfB_.Find(start));
        for (int32_t i = joined ? 0 : 1; i < n; ++i) {
            const TEdgeStatusPair& previous = statuses_[size_t(i == 0 ? n - 1 : i - 1)];
            JointOfB(previous, statuses_[size_t(i)], c);
        }
        if (joined) return;
    }
    if (!part.Closed() && !(startIsBoundary && endIsBoundary))
        EndsOfLineOfB(n, startIsBoundary, endIsBoundary);
}

// An end of a line of B where other lines end too is an interior point of
// B: a point contact there counts as at a joint.
void TSpatialRelationMatrixCalculator::EndsOfLineOfB(int32_t n, bool startIsBoundary, bool endIsBoundary) {
    const auto endKind = [&](const TRelationEdgeStatus& first, const TRelationEdgeStatus& last) {
        const bool atStart = !startIsBoundary && first.PointAtStart && !first.OverlapAtStart;
        const bool atEnd = !endIsBoundary && last.PointAtEnd && !last.OverlapAtEnd;
        return uint8_t(atStart || atEnd ? RelationCellPoint : 0);
    };
    const TEdgeStatusPair& first = statuses_.front();
    const TEdgeStatusPair& last = statuses_[size_t(n - 1)];
    Cell(matrix_.R, rcLineInterior, rcLineInterior) |= endKind(first.Line, last.Line);
    Cell(matrix_.R, rcAreaBoundary, rcLineInterior) |= endKind(first.Area, last.Area);
}

void TSpatialRelationMatrixCalculator::JointOfB(const TEdgeStatusPair& previous,
                                                const TEdgeStatusPair& current, int32_t c) {
    if (c == rcLineInterior) {
        JointOfLineOfB(previous, current);
        return;
    }
    Cell(matrix_.R, rcAreaBoundary, c) |= JointKind(previous.Area, current.Area);
    Cell(matrix_.R, rcLineInterior, c) |= JointKind(previous.Line, current.Line);
    TangentAtJoint(previous.Area, current.Area);
    TangentAtJoint(previous.Line, current.Line);
}

// As JointOfB; but one of B's line ends is a boundary point however many of
// its lines run through: a touch there is no point of B's interior.
void TSpatialRelationMatrixCalculator::JointOfLineOfB(const TEdgeStatusPair& previous,
                                                      const TEdgeStatusPair& current) {
    uint8_t area = JointKind(previous.Area, current.Area);
    uint8_t line = JointKind(previous.Line, current.Line);
    // A point from the joint alone, not from a crossing of either edge.
    const bool areaTouch = (area & RelationCellPoint) && !previous.Area.Crossing && !current.Area.Crossing;
    const bool lineTouch = (line & RelationCellPoint) && !previous.Line.Crossing && !current.Line.Crossing;
    if ((areaTouch || lineTouch) && lineEndsOfB_.Count() > 0 && lineEndsOfB_.Find(current.Line.Edge.P1)) {
        if (areaTouch) area &= uint8_t(~RelationCellPoint);
        if (lineTouch) line &= uint8_t(~RelationCellPoint);
    }
    Cell(matrix_.R, rcAreaBoundary, rcLineInterior) |= area;
    Cell(matrix_.R, rcLineInterior, rcLineInterior) |= line;
    TangentAtJoint(previous.Area, current.Area);
    TangentAtJoint(previous.Line, current.Line);
}

// B meets A at the joint and at nothing else near it: B only touches A there
// when the pieces on either side lie on the same side of A.
void TSpatialRelationMatrixCalculator::TangentAtJoint(const TRelationEdgeStatus& previous,
                                                      const TRelationEdgeStatus& current) {
    if (matrix_.TangentTouch) return;
    if (!previous.PointAtEnd || previous.OverlapAtEnd || !current.PointAtStart || current.OverlapAtStart)
        return;
    const TDPoint& joint = previous.Edge.P2;
    if (Geometry::PointsNear(previous.LastMiddle, joint, RelationTolerance) ||
        Geometry::PointsNear(current.FirstMiddle, joint, RelationTolerance))
        return;
    const int32_t first = original_.LocatePoint(previous.LastMiddle);
    const int32_t second = original_.LocatePoint(current.FirstMiddle);
    matrix_.TangentTouch = first != 2 && first == second;
}

void TSpatialRelationMatrixCalculator::PointsOfAOnEdge(TRelationVertexList& list, int32_t a,
                                                       const TDArcInfo& e, int32_t c, uint8_t endMode) {
    if (!IsOpen(a, c) || list.Count() == 0) return;
    nearPoints_.clear();
    list.CollectInRect(Grown(Geometry::EdgeBounds(e)), nearPoints_);
    for (const Geometry::TPointClass* const point : nearPoints_) {
        const TDPoint& p = point->P;
        if (!Geometry::PointOnEdgeInfo(context_, e, p)) continue;
        // B's boundary points are no interior points of B, wherever its lines run.
        if (c == rcLineInterior &&
            ((StartIsBoundary(endMode) && Geometry::PointsNear(p, e.P1, RelationTolerance)) ||
             (EndIsBoundary(endMode) && Geometry::PointsNear(p, e.P2, RelationTolerance)) ||
             lineEndsOfB_.Find(p)))
            continue;
        Cell(matrix_.R, a, c) |= RelationCellPoint;
        return; // the cell is settled
    }
}

void TSpatialRelationMatrixCalculator::OneEdgeOfB(const TDArcInfo& e, int32_t c, uint8_t endMode,
                                                  TEdgeStatusPair& statuses, bool& located) {
    int32_t overlapCounter = 1;
    statuses.Line.Reset(e);
    statuses.Area.Reset(e);
    linePoints_.Count = 0;
    areaPoints_.Count = 0;

    PointsOfAOnEdge(original_.Points(), rcPoint, e, c, endMode);
    PointsOfAOnEdge(original_.LineEnds(), rcLineEnd, e, c, endMode);

    bool lineDone = false;
    if (IsOpen(rcLineInterior, c) || IsOpen(rcLineInterior, rcExterior) ||
        (c == rcAreaBoundary && IsOpen(rcLineInterior, rcAreaInterior))) {
        original_.LineEdges().Intersect(e, overlapCounter, statuses.Line, linePoints_);
        SplitRelationEdge(statuses.Line, linePoints_, middles_);
        if (c == rcLineInterior && statuses.Line.Crossing) CrossingApartFromEnds(statuses.Line, linePoints_);
        if (linePoints_.Count > 0 || statuses.Line.ContactKind != 0)
            contactEdges_.Add(Geometry::EdgeToArc(e), endMode);
        lineDone = true;
    }

    // The cells that the pieces of e decide, directly or through the contact edges.
    const auto sideCells = [&] {
        return IsOpen(rcAreaInterior, c) || IsOpen(rcExterior, c) ||
               (c == rcAreaBoundary &&
                (IsOpen(rcAreaInterior, rcAreaInterior) || IsOpen(rcAreaBoundary, rcAreaInterior)));
    };
    if (!IsOpen(rcAreaBoundary, c) && !sideCells()) return;

    original_.AreaEdges().Intersect(e, overlapCounter, statuses.Area, areaPoints_);
    SplitRelationEdge(statuses.Area, areaPoints_, areaMiddles_);
    if (c == rcLineInterior && statuses.Area.Crossing) CrossingApartFromEnds(statuses.Area, areaPoints_);
    // Pieces on either side of a touching point: on one side of A, B only touches it there.
    for (int32_t i = 0; i + 1 < areaMiddles_.Count && !matrix_.TangentTouch; ++i) {
        if (!IsTouchPieceEnd(areaMiddles_.GetData(i)) || !IsTouchPieceStart(areaMiddles_.GetData(i + 1)))
            continue;
        const int32_t first = LocatePieceOfB(areaMiddles_.GetItem(i), c, located);
        const int32_t second = LocatePieceOfB(areaMiddles_.GetItem(i + 1), c, located);
        matrix_.TangentTouch = first != 2 && first == second;
    }
    if (areaMiddles_.Count > 0 || statuses.Area.ContactKind != 0)
        contactEdges_.Add(Geometry::EdgeToArc(e), endMode);
    if (c == rcAreaBoundary && (statuses.Area.ContactKind & RelationOverlapContact))
        AddSideSamples(e, areaPoints_);
    if (!sideCells()) return;

    if (!lineDone) original_.LineEdges().Intersect(e, overlapCounter, statuses.Line, linePoints_);
    merged_.Assign(linePoints_);
    merged_.Append(areaPoints_);
    TRelationEdgeStatus pieces;
    pieces.Reset(e);
    SplitRelationEdge(pieces, merged_, middles_);
    // Every piece, those at touching points too: the tangent test above
    // stops at the first touch, and a part of B may meet A only there.
    for (int32_t i = 0; i < middles_.Count && (IsOpen(rcExterior, c) || IsOpen(rcAreaInterior, c)); ++i)
        LocatePieceOfB(middles_.GetItem(i), c, located);
    // An edge that meets nothing of A lies wholly on one side of it.
    if (!located && areaMiddles_.Count == 0 && statuses.Area.ContactKind == 0 &&
        !(statuses.Line.ContactKind & RelationOverlapContact))
        LocatePieceOfB(Geometry::ArcMidPoint(e, RelationTolerance), c, located);
}

// A line's boundary point is none of its interior, whatever of its lines
// runs through: where a line of B passes one of B's line ends, meeting A
// there crosses nothing. The split is made again with such points as cuts
// (seldom: only for a crossing edge of a line that passes its own end).
void TSpatialRelationMatrixCalculator::CrossingApartFromEnds(TRelationEdgeStatus& status,
                                                             const TDPointWithDataArray& points) {
    if (lineEndsOfB_.Count() == 0) return;
    const TDArcInfo& e = status.Edge;
    bool cut = false;
    for (int32_t i = 0; i < points.Count; ++i) {
        const int32_t tag = points.Data[size_t(i)];
        const TDPoint& p = points.Points[size_t(i)];
        // Points at the edge's ends make no crossing of it.
        if ((tag != RelationTagCrossing && tag != RelationTagTouching) ||
            Geometry::PointsNear(p, e.P1, RelationTolerance) ||
            Geometry::PointsNear(p, e.P2, RelationTolerance) || !lineEndsOfB_.Find(p))
            continue;
        if (!cut) recount_.Assign(points);
        cut = true;
        recount_.SetData(i, RelationTagCut);
    }
    if (!cut) return;
    TRelationEdgeStatus again;
    again.Reset(e);
    SplitRelationEdge(again, recount_, recountMiddles_);
    status.Crossing = again.Crossing;
}

int32_t TSpatialRelationMatrixCalculator::LocatePieceOfB(const TDPoint& m, int32_t c, bool& located) {
    const int32_t where = original_.LocatePoint(m);
    if (where == 1) {
        located = true;
        Cell(matrix_.R, rcAreaInterior, c) |= RelationCellLine;
    } else if (where == 0) {
        located = true;
        // A piece is a line: a point of A at its middle leaves the rest of it
        // outside A all the same; a line of A may run along all of it.
        if (!original_.LineEnds().Find(m) && !original_.LineEdges().ContainsPoint(m))
            Cell(matrix_.R, rcExterior, c) |= RelationCellLine;
    }
    return where;
}

void TSpatialRelationMatrixCalculator::PointsOfA(TRelationVertexList& list, int32_t a, const TContour& b) {
    if (list.Count() == 0) return;
    TDRect bounds;
    const bool hasBounds = b.GetBounds(bounds);
    if (hasBounds) bounds = Grown(bounds);
    for (int32_t i = 0; i < list.Count() && (IsOpen(a, rcAreaInterior) || IsOpen(a, rcExterior)); ++i) {
        const TDPoint& p = list.GetItem(i)->P;
        const int32_t where = hasBounds && InRect(bounds, p) ? b.LocatePoint(p, RelationTolerance) : 0;
        if (where == 0)
            Cell(matrix_.R, a, rcExterior) |= RelationCellPoint;
        else if (where == 1)
            Cell(matrix_.R, a, rcAreaInterior) |= RelationCellPoint;
    }
}

int32_t TSpatialRelationMatrixCalculator::LocateInAreaOfB(const TDPoint& p) {
    if (Geometry::RectIsEmpty(areaOfBBounds_) || !InRect(Grown(areaOfBBounds_), p)) return 0;
    if (!bandsOfBTried_) {
        bandsOfBTried_ = true;
        int32_t edges = 0;
        for (int32_t i = 0; i < areaOfB_->GetPartCount(); ++i)
            edges += areaOfB_->GetPart(i)->GetEdgeCount();
        if (edges >= kBandedAreaEdges) bandsOfB_.Build(*areaOfB_, areaOfBBounds_, kCleanRingClearance);
    }
    if (bandsOfB_.Built()) {
        const int32_t where = bandsOfB_.Locate(p);
        if (where >= 0) return where;
    }
    return areaOfB_->LocatePoint(p, RelationTolerance);
}

void TSpatialRelationMatrixCalculator::EdgesOfA(TRelationEdgeList& list, const std::vector<int32_t>& pieces,
                                                int32_t a) {
    const auto open = [&] { return IsOpen(a, rcAreaInterior) || IsOpen(a, rcExterior); };
    const auto mark = [&](const TDPoint& p) {
        const int32_t where = LocateInAreaOfB(p);
        if (where == 0)
            Cell(matrix_.R, a, rcExterior) |= RelationCellLine;
        else if (where == 1)
            Cell(matrix_.R, a, rcAreaInterior) |= RelationCellLine;
    };
    if (!open()) return;
    piecesMet_.assign(pieces.size(), 0);
    if (contactEdges_.Count() > 0) {
        // Only edges near the contact edges can be split by them.
        TDRect contacts;
        Geometry::SetRectEmpty(contacts);
        for (int32_t i = 0; i < contactEdges_.Count(); ++i)
            Geometry::RectUnion(contacts, contactEdges_.GetItem(i)->Bounds);
        nearEdges_.clear();
        list.CollectInRect(contacts, nearEdges_);
        TRelationEdgeStatus status;
        for (const TEdgeEx* const edge : nearEdges_) {
            contactEdges_.SplitAgainst(edge->Info, middles_, status);
            if (middles_.Count > 0 || status.ContactKind != 0) piecesMet_[size_t(edge->Part)] = 1;
            for (int32_t k = 0; k < middles_.Count; ++k) {
                mark(middles_.GetItem(k));
                if (!open()) return;
            }
        }
    }
    // A piece of A that no edge of B meets lies wholly inside or outside B's
    // area: one point of it tells which.
    for (size_t k = 0; k < pieces.size() && open(); ++k)
        if (!piecesMet_[k]) mark(list.GetItem(pieces[k])->Info.P1);
}

namespace {

// Where a ring lies against an area: the answer of locate (0 outside, 1
// inside, 2 on the area's boundary) for its first vertex, or the first edge
// middle, off that boundary; 2 when all of them are on it.
template <typename Locate> int32_t LocateRing(const TContourPart& ring, Locate locate) {
    for (int32_t i = 0; i < ring.GetVertexCount(); ++i) {
        const int32_t where = locate(VertexPoint(ring, i));
        if (where != 2) return where;
    }
    for (int32_t i = 0; i < ring.GetEdgeCount(); ++i) {
        const TDArc edge = ring.GetEdge(i);
        if (Geometry::ArcIsTiny(edge, RelationTolerance)) continue;
        const int32_t where = locate(Geometry::ArcMidPoint(Geometry::ArcToEdge(edge), RelationTolerance));
        if (where != 2) return where;
    }
    return 2;
}

} // namespace

// A hole of one side whose ring lies in the other's interior puts that
// interior against the first side's exterior, whether or not the two touch
// elsewhere.
void TSpatialRelationMatrixCalculator::Holes() {
    if (IsOpen(rcExterior, rcAreaInterior)) {
        const TContour& area = original_.Area();
        const TBooleanArray& holes = original_.Holes();
        for (int32_t i = 0; i < area.GetPartCount(); ++i) {
            if (!holes.GetItem(i) || area.GetPart(i)->GetVertexCount() == 0) continue;
            if (LocateRing(*area.GetPart(i), [&](const TDPoint& p) { return LocateInAreaOfB(p); }) == 1) {
                Cell(matrix_.R, rcExterior, rcAreaInterior) |= RelationCellArea;
                break;
            }
        }
    }
    // A single ring is never a hole.
    if (IsOpen(rcAreaInterior, rcExterior) && areaOfB_->GetPartCount() > 1) {
        TBooleanArray holes;
        THoleCalculator(RelationTolerance).Calculate(*areaOfB_, holes);
        for (int32_t i = 0; i < areaOfB_->GetPartCount(); ++i) {
            if (!holes.GetItem(i) || areaOfB_->GetPart(i)->GetVertexCount() == 0) continue;
            if (LocateRing(*areaOfB_->GetPart(i),
                           [&](const TDPoint& p) { return original_.LocatePoint(p); }) == 1) {
                Cell(matrix_.R, rcAreaInterior, rcExterior) |= RelationCellArea;
                break;
            }
        }
    }
}

// Whether some free piece of e between the edges of list has a middle for
// which wanted holds; e's own middle stands for e when list meets nothing
// of it.
template <typename Wanted>
bool TSpatialRelationMatrixCalculator::SomePieceWhere(TRelationEdgeList& list, const TDArcInfo& e,
                                                      Wanted wanted) {
    TRelationEdgeStatus status;
    list.SplitAgainst(e, middles_, status);
    if (middles_.Count == 0 && status.ContactKind == 0)
        return wanted(Geometry::ArcMidPoint(e, RelationTolerance));
    for (int32_t i = 0; i < middles_.Count; ++i)
        if (wanted(middles_.GetItem(i))) return true;
    return false;
}

// A piece of one side's boundary in the other's interior has the first
// side's exterior beside it, so that exterior meets the other's interior.
// The hole test misses the exterior that rings touching at points enclose
// (four parts around a square, a hole at its shell's edge); this finds it.
// Only a boundary with the area on one side counts: an edge of A's cleaned
// area, a point on exactly one edge of B's rings (not a side B's rings
// share). Done only where the cell is still open, which it seldom is.
void TSpatialRelationMatrixCalculator::ExteriorsBesideBoundaries() {
    TRelationCells& r = matrix_.R;
    if (IsOpen(rcExterior, rcAreaInterior) && Cell(r, rcAreaBoundary, rcAreaInterior) != 0) {
        const TContour& area = original_.Area();
        const auto inB = [&](const TDPoint& m) { return LocateInAreaOfB(m) == 1; };
        for (int32_t i = 0; i < area.GetPartCount() && IsOpen(rcExterior, rcAreaInterior); ++i) {
            const TContourPart& part = *area.GetPart(i);
            for (int32_t k = 0; k < part.GetEdgeCount(); ++k)
                if (SomePieceWhere(contactEdges_, Geometry::ArcToEdge(part.GetEdge(k)), inB)) {
                    Cell(r, rcExterior, rcAreaInterior) = RelationCellArea;
                    break;
                }
        }
    }
    if (IsOpen(rcAreaInterior, rcExterior) && Cell(r, rcAreaInterior, rcAreaBoundary) != 0) {
        TRelationEdgeList ringsOfB(RelationIndexThreshold);
        for (int32_t i = 0; i < areaOfB_->GetPartCount(); ++i) {
            const TContourPart& part = *areaOfB_->GetPart(i);
            for (int32_t k = 0; k < part.GetEdgeCount(); ++k)
                ringsOfB.Add(part.GetEdge(k), EndModeNeither);
        }
        const auto onOneEdgeOfB = [&](const TDPoint& m) {
            nearEdges_.clear();
            ringsOfB.CollectInRect(Geomet::PointBox(m, RelationTolerance), nearEdges_);
            int32_t count = 0;
            for (const TEdgeEx* const edge : nearEdges_)
                count += Geometry::PointOnEdgeInfo(context_, edge->Info, m) ? 1 : 0;
            return count == 1;
        };
        const auto inA = [&](const TDPoint& m) { return original_.LocatePoint(m) == 1 && onOneEdgeOfB(m); };
        for (int32_t i = 0; i < ringsOfB.Count(); ++i)
            if (SomePieceWhere(original_.AreaEdges(), ringsOfB.GetItem(i)->Info, inA)) {
                Cell(r, rcAreaInterior, rcExterior) = RelationCellArea;
                break;
            }
    }
}

void TSpatialRelationMatrixCalculator::AddSideSamples(const TDArcInfo& e,
                                                      const TDPointWithDataArray& points) {
    for (int32_t i = 0; i < points.Count; ++i) {
        const int32_t tag = points.GetData(i);
        if (tag <= 0) continue;
        for (int32_t k = i + 1; k < points.Count; ++k) {
            if (points.GetData(k) != tag) continue;
            const TDPoint& p = points.GetItem(i);
            const TDPoint& q = points.GetItem(k);
            TDPoint middle{(p.X + q.X) / 2, (p.Y + q.Y) / 2};
            double nx = p.Y - q.Y;
            double ny = q.X - p.X;
            if (!Geometry::ArcIsFlat(e, RelationTolerance)) {
                // On the arc, across it along the radius.
                nx = middle.X - e.Center.X;
                ny = middle.Y - e.Center.Y;
                const double length = std::hypot(nx, ny);
                if (length <= RelationTolerance) break;
                middle = {e.Center.X + nx / length * e.Radius, e.Center.Y + ny / length * e.Radius};
            }
            const double length = std::hypot(nx, ny);
            // A thousandth of the stretch aside: clear of the tolerance, and
            // nearer to it than anything else of A or B on sound input.
            const double offset = 1e-3 * std::hypot(q.X - p.X, q.Y - p.Y);
            if (length <= 0 || offset <= 10 * RelationTolerance) break;
            nx *= offset / length;
            ny *= offset / length;
            sideSamples_.push_back({middle.X + nx, middle.Y + ny});
            sideSamples_.push_back({middle.X - nx, middle.Y - ny});
            break;
        }
    }
}

// Along a common stretch of the two boundaries the areas lie on the same
// side or on opposite sides; a point on either side tells which interiors
// and exteriors meet there.
void TSpatialRelationMatrixCalculator::SideCells() {
    TRelationCells& r = matrix_.R;
    for (const TDPoint& p : sideSamples_) {
        const bool inInterior = IsOpen(rcAreaInterior, rcAreaInterior);
        const bool inExterior = IsOpen(rcAreaInterior, rcExterior);
        const bool outInterior = IsOpen(rcExterior, rcAreaInterior);
        if (!inInterior && !inExterior && !outInterior) return;
        const int32_t inA = original_.LocatePoint(p);
        const int32_t inB = LocateInAreaOfB(p);
        if (inA == 1 && inB == 1 && inInterior) Cell(r, rcAreaInterior, rcAreaInterior) = RelationCellArea;
        if (inA == 1 && inB == 0 && inExterior) Cell(r, rcAreaInterior, rcExterior) = RelationCellArea;
        if (inA == 0 && inB == 1 && outInterior) Cell(r, rcExterior, rcAreaInterior) = RelationCellArea;
    }
}

void TSpatialRelationMatrixCalculator::DeriveAreaCells() {
    TRelationCells& r = matrix_.R;
    const bool boundariesMeet =
        Cell(r, rcAreaBoundary, rcAreaInterior) != 0 || Cell(r, rcAreaInterior, rcAreaBoundary) != 0;
    // Boundaries that coincide along lines, neither leaving the other.
    const bool sameBoundary = (Cell(r, rcAreaBoundary, rcAreaBoundary) & RelationCellLine) &&
                              Cell(r, rcAreaBoundary, rcExterior) == 0 &&
                              Cell(r, rcExterior, rcAreaBoundary) == 0;
    if (IsOpen(rcAreaInterior, rcAreaInterior) && (boundariesMeet || sameBoundary))
        Cell(r, rcAreaInterior, rcAreaInterior) = RelationCellArea;
    // Lines and points cover no area: an area of one side meets the other's
    // exterior when the other has no area.
    const bool areaOfA = original_.AreaEdges().Count() > 0;
    const bool areaOfB = areaOfB_->GetPartCount() > 0;
    if (Cell(mask_, rcAreaInterior, rcExterior) && (Cell(r, rcAreaBoundary, rcExterior) != 0 || !areaOfB))
        Cell(r, rcAreaInterior, rcExterior) = RelationCellArea;
    if (Cell(mask_, rcExterior, rcAreaInterior) && (Cell(r, rcExterior, rcAreaBoundary) != 0 || !areaOfA))
        Cell(r, rcExterior, rcAreaInterior) = RelationCellArea;
}

void TSpatialRelationMatrixCalculator::Mark() {
    for (size_t a = 0; a < mask_.size(); ++a)
        for (size_t c = 0; c < mask_[a].size(); ++c) {
            uint8_t& cell = matrix_.R[a][c];
            if (mask_[a][c] == 0)
                cell = RelationCellNotComputed;
            else if (cell == 0)
                cell = RelationCellEmpty;
        }
}

} // namespace korvo
