// Walking the command-list contour: the edge list, the command constructors,
// the edge record builder and the edge helpers, the four enumerators, the ray
// crossings of one part, and the queries of the contour built on them
// (bounds, point location, hit test, picking, area, length).
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/ArrayUtils.h"
#include "geometry/Complex.h"
#include "geometry/ContoursAndComplex.h"
#include "platform/Exceptions.h"

namespace korvo::ContoursAndComplex {

using Geomet::AngleInSweep;
using Geomet::PolarAngle;

namespace {

using TCommandSpan = std::span<const TContourCommandRec>;
using TArcSpan = std::span<const TContourArcRec>;

// The tolerance at which the hit test and picking locate a point inside.
constexpr double kInsideTolerance = 1e-9;

bool IsLineOrArc(uint8_t kind) {
    return kind == cmdLine || kind == cmdArc;
}

bool PointIsNumber(const TDPoint& p) {
    return !std::isnan(p.X) && !std::isnan(p.Y);
}

int32_t CountOf(TCommandSpan recs) {
    return static_cast<int32_t>(recs.size());
}

// The arc record of an arc command, nil for the other kinds.
const TContourArcRec* ArcOf(TArcSpan arcs, const TContourCommandRec& rec) {
    if (!IsArcCommand(rec.Kind)) return nullptr;
    KORVO_ASSERT_MSG(rec.ArcIndex < arcs.size(), "Contour arc record index out of range");
    return &arcs[rec.ArcIndex];
}

// The edge from start to end with the arc data of an arc record, or straight.
void SetEdge(TDArcInfo& edge, const TDPoint& start, const TDPoint& end, const TContourArcRec* arc) {
    edge.P1 = start;
    edge.P2 = end;
    edge.Convexity = arc ? arc->Convexity : 0;
    edge.Center = arc ? arc->Center : TDPoint();
    edge.Sweep = arc ? arc->Sweep : 0;
    edge.Radius = arc ? arc->Radius : 0;
}

// Within the sweep, the distance to the circle; outside it the nearest point
// of the arc is one of its ends.
double DistanceToArcEdge(const TDPoint& p, const TDPoint& p1, const TDPoint& p2, const TDPoint& center,
                         double sweep, double radius) {
    if (AngleInSweep(sweep, PolarAngle(center, p1), PolarAngle(center, p)))
        return std::abs(radius - center.DistanceTo(p));
    return std::min(p.DistanceTo(p1), p.DistanceTo(p2));
}

// The direction of travel along an arc at q (a vector of the radius' length).
TDPoint ForwardTangent(const TDArcInfo& arc, const TDPoint& q) {
    const TDPoint t{arc.Center.Y - q.Y, q.X - arc.Center.X};
    return arc.Sweep >= 0 ? t : TDPoint{-t.X, -t.Y};
}

// Whether a closing command comes after the command at from before the next move.
bool ClosedBeforeNextMove(TCommandSpan recs, int32_t from) {
    for (int32_t i = from + 1; i < CountOf(recs) && recs[size_t(i)].Kind != cmdMove; ++i)
        if (IsClosingCommand(recs[size_t(i)].Kind)) return true;
    return false;
}

// ---- Ray crossings ------------------------------------------------------------------

// A straight edge that runs level within the tolerance; an exactly level one
// counts too, so that a tolerance of 0 never divides by a zero height.
bool IsFlat(const TDArcInfo& edge, double tol) {
    const double dy = std::abs(edge.P1.Y - edge.P2.Y);
    return dy < tol || dy == 0;
}

// The points of the edge on the line Y = p.Y, at most two.
int32_t EdgeLinePoints(const TDArcInfo& e, const TDPoint& p, double tol, TDPoint (&points)[2]) {
    if (e.P1.IsEqual(e.P2)) {
        if (e.P1.Y != p.Y) return 0;
        points[0] = e.P1;
        return 1;
    }
    if (Geomet::ArcIsCurved(e)) {
        const double dy = e.Center.Y - p.Y;
        if (std::abs(dy) > e.Radius) return 0;
        const double c = std::sqrt(e.Radius * e.Radius - dy * dy);
        TDPoint candidates[2];
        int32_t m = 1;
        if (tol / 2 >= c) {
            candidates[0] = {e.Center.X, p.Y};
        } else {
            candidates[0] = {e.Center.X + c, p.Y};
            candidates[1] = {e.Center.X - c, p.Y};
            m = 2;
        }
        const double start = PolarAngle(e.Center, e.P1);
        int32_t n = 0;
        for (int32_t k = 0; k < m; ++k) {
            const TDPoint& x = candidates[k];
            if (AngleInSweep(e.Sweep, start, PolarAngle(e.Center, x)) || x.IsNear(e.P1, tol) ||
                x.IsNear(e.P2, tol))
                points[n++] = x;
        }
        return n;
    }
    if (p.Y < std::min(e.P1.Y, e.P2.Y) - tol || p.Y > std::max(e.P1.Y, e.P2.Y) + tol) return 0;
    if (!IsFlat(e, tol)) {
        points[0] = {e.P1.X + (e.P2.X - e.P1.X) / (e.P2.Y - e.P1.Y) * (p.Y - e.P1.Y), p.Y};
        return 1;
    }
    points[0] = e.P1;
    points[1] = e.P2;
    return 2;
}

// prev ends and e starts at a vertex on the line Y = y: true when a point of
// prev before the vertex and one of e after it lie strictly on either side.
bool LeaveOnOppositeSides(const TDArcInfo& prev, const TDArcInfo& e, double y) {
    const TDPoint a =
        Geomet::ArcIsCurved(prev) ? Geomet::DPointSub(prev.P2, ForwardTangent(prev, prev.P2)) : prev.P1;
    const TDPoint b = Geomet::ArcIsCurved(e) ? Geomet::DPointAdd(e.P1, ForwardTangent(e, e.P1)) : e.P2;
    return (a.Y > y && b.Y < y) || (a.Y < y && b.Y > y);
}

bool CountsAsCrossing(const TDArcInfo& prev, const TDArcInfo& e, const TDPoint& x, const TDPoint& p,
                      double tol) {
    if (x.X <= p.X) return false;
    if (x.IsNear(e.P1, tol)) {
        if (!LeaveOnOppositeSides(prev, e, p.Y)) return false;
    } else if (x.IsNear(e.P2, tol)) {
        return false; // counted with the next edge
    }
    return !(Geomet::ArcIsCurved(e) && std::abs(e.Center.X - x.X) <= tol);
}

// Counts the crossings edge by edge. Those of an edge depend only on the
// edge before it, and the part's first edge follows its last, so the first
// edge waits until the last is known; no list of edges is kept.
class TRayCounter {
public:
    TRayCounter(const TDPoint& p, double tol) : p_(p), tol_(tol) {}

    // The next edge of the part (straight edges flat on the ray's line left out).
    void Add(const TDArcInfo& e) {
        if (n_++ == 0)
            first_ = e;
        else
            count_ += Crossings(prev_, e);
        prev_ = e;
    }
    int32_t Finish() {
        if (n_ > 0) count_ += Crossings(prev_, first_);
        return count_;
    }

private:
    int32_t Crossings(const TDArcInfo& prev, const TDArcInfo& e) const {
        TDPoint points[2];
        const int32_t n = EdgeLinePoints(e, p_, tol_, points);
        int32_t count = 0;
        for (int32_t k = 0; k < n; ++k)
            if (CountsAsCrossing(prev, e, points[k], p_, tol_)) ++count;
        return count;
    }

    TDPoint p_;
    double tol_;
    TDArcInfo first_;
    TDArcInfo prev_;
    int32_t n_ = 0;
    int32_t count_ = 0;
};

// Whether p lies on the edge within tol; far from an arc's circle it cannot,
// which spares computing the arc again.
bool PointOnEdge(const TDArcInfo& e, const TDPoint& p, double tol) {
    if (Geomet::ArcIsCurved(e)) {
        const double reach = e.Radius * (1 + 1e-9) + tol;
        if (std::abs(p.X - e.Center.X) > reach || std::abs(p.Y - e.Center.Y) > reach) return false;
    }
    return Geomet::PointOnArcSegment(e, p, tol);
}

// The crossings of the ray from p with a closed part, or -1 when onEdge is
// asked for and p lies on one of the part's edges.
int32_t PartRayCrossings(const TContourPartEnum& part, const TDPoint& p, double tol, bool onEdge) {
    TRayCounter counter(p, tol);
    TContourEdgeEnum e;
    TDPoint points[2];
    for (bool more = e.First(*part.Contour, part.FirstIndex, true); more && e.EdgeIndex <= part.LastIndex;
         more = e.Next()) {
        if (onEdge && PointOnEdge(e.Edge, p, tol)) return -1;
        if (!Geomet::ArcIsCurved(e.Edge) && IsFlat(e.Edge, tol) && EdgeLinePoints(e.Edge, p, tol, points) > 0)
            continue;
        counter.Add(e.Edge);
    }
    return counter.Finish();
}

} // namespace

// ---- Edge list ------------------------------------------------------------------------

void TEdgeList::SetCapacity(int32_t n) {
    Items = std::vector<TDArcInfo>(size_t(std::max(n, 0)));
    Count = 0;
}

int32_t TEdgeList::Add(const TDArcInfo& edge) {
    return Geomet::AppendGrowing(Items, Count, edge);
}

const TDArcInfo& TEdgeList::GetItem(int32_t i) const {
    CheckIndexInRange(i, Count);
    return Items[size_t(i)];
}

const TDArcInfo& TEdgeList::GetPrev(int32_t i) const {
    return GetItem(i <= 0 ? Count - 1 : i - 1);
}

// ---- Commands and edge records ----------------------------------------------------------

TContourCommand MoveToCommand(const TDPoint& p) {
    return {cmdMove, p, 0};
}

TContourCommand LineToCommand(const TDPoint& p) {
    return {cmdLine, p, 0};
}

TContourCommand ArcToCommand(const TDPoint& p, double convexity) {
    return {cmdArc, p, convexity};
}

TContourCommand CloseLineCommand() {
    return {cmdCloseLine, {}, 0};
}

TContourCommand CloseArcCommand(double convexity) {
    return {cmdCloseArc, {}, convexity};
}

void MakeArcInfo(const TDPoint& p1, const TDPoint& p2, TDArcInfo& info, double convexity) {
    info.P1 = p1;
    info.P2 = p2;
    info.Convexity = convexity;
    if (!Geomet::ArcIsCurved(info)) return;
    if (Geomet::CalcArcCenter(p1, p2, convexity, info.Center, info.Sweep))
        info.Radius = p1.DistanceTo(info.Center);
    else
        info.Convexity = 0;
}

double DistanceToArcInfo(const TDPoint& p, const TDPoint& p1, const TDPoint& p2, const TContourArcRec* arc) {
    if (!arc || std::abs(arc->Convexity) <= Geomet::kStraightConvexity) return p.DistanceFromSegment(p1, p2);
    return DistanceToArcEdge(p, p1, p2, arc->Center, arc->Sweep, arc->Radius);
}

// ---- Edge helpers -------------------------------------------------------------------------

double DistanceToEdge(const TDArcInfo& edge, const TDPoint& p) {
    if (!Geomet::ArcIsCurved(edge)) return p.DistanceFromSegment(edge.P1, edge.P2);
    return DistanceToArcEdge(p, edge.P1, edge.P2, edge.Center, edge.Sweep, edge.Radius);
}

TDPoint NearestPointOnEdge(const TDArcInfo& edge, const TDPoint& p) {
    if (Geomet::ArcIsCurved(edge)) {
        const double angle = PolarAngle(edge.Center, p);
        if (AngleInSweep(edge.Sweep, PolarAngle(edge.Center, edge.P1), angle))
            return {edge.Center.X + edge.Radius * std::cos(angle),
                    edge.Center.Y + edge.Radius * std::sin(angle)};
        return p.DistanceTo(edge.P2) < p.DistanceTo(edge.P1) ? edge.P2 : edge.P1;
    }
    // A frame needs two distinct points; an edge of no length is its start.
    if (edge.P1.IsEqual(edge.P2)) return edge.P1;
    Geomet::TCoordSys frame;
    frame.InitPoints(edge.P1, edge.P2);
    const double x = frame.LocalX(p);
    if (x < 0) return edge.P1;
    if (x > double(frame.Length)) return edge.P2;
    return frame.LocalXYToGlobal(x, 0);
}

double EdgeStartDirection(const TDArcInfo& edge) {
    if (!Geomet::ArcIsCurved(edge)) return PolarAngle(edge.P1, edge.P2);
    const double turn = edge.Sweep > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    return PolarAngle(edge.Center, edge.P1) + turn;
}

double EdgeEndDirection(const TDArcInfo& edge) {
    if (!Geomet::ArcIsCurved(edge)) return PolarAngle(edge.P1, edge.P2);
    const double turn = edge.Sweep > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    return PolarAngle(edge.Center, edge.P2) + turn;
}

void EdgeBounds(const TDArcInfo& edge, TDRect& r) {
    r.InitByPoints(edge.P1, edge.P2);
    if (!Geomet::ArcIsCurved(edge)) return;
    // The points of the circle at 0, 90, 180 and 270 degrees.
    static constexpr struct { double Cos, Sin; } kQuarters[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const double start = PolarAngle(edge.Center, edge.P1);
    for (int32_t k = 0; k < 4; ++k)
        if (AngleInSweep(edge.Sweep, start, k * std::numbers::pi / 2))
            r.IncludePoint({edge.Center.X + edge.Radius * kQuarters[k].Cos,
                            edge.Center.Y + edge.Radius * kQuarters[k].Sin});
}

double EdgeLength(const TDArcInfo& edge) {
    if (Geomet::ArcIsCurved(edge)) return std::abs(edge.Sweep) * edge.Radius;
    return edge.P1.DistanceTo(edge.P2);
}

bool EdgeMidPoint(const TDArcInfo& edge, TDPoint& m) {
    return Geomet::ArcMidPoint(edge.P1, edge.P2, edge.Convexity, m);
}

// ---- Vertex enumerator ------------------------------------------------------------------------

bool TContourVertexEnum::First(const TContour& contour, int32_t index) {
    Contour = &contour;
    const int32_t count = contour.GetCommandCount();
    Index = index < 0 ? count : index - 1;
    return Next();
}

bool TContourVertexEnum::Next() {
    if (!Contour) return false;
    const TCommandSpan recs = Contour->GetCommandData();
    const int32_t count = CountOf(recs);
    if (Index >= count) return false;
    ++Index;
    while (Index < count && IsClosingCommand(recs[size_t(Index)].Kind))
        ++Index;
    if (Index >= count) return false;
    Point = recs[size_t(Index)].Point;
    return true;
}

bool TContourVertexEnum::Eof() const {
    return !Contour || Index < 0 || Index >= Contour->GetCommandCount();
}

// ---- Edge enumerator ----------------------------------------------------------------------------

bool TContourEdgeEnum::First(const TContour& contour, int32_t index, bool skipDegenerate) {
    Contour = &contour;
    SkipDegenerate = skipDegenerate;
    PartStart = -1;
    FirstIndex = LastIndex = EdgeIndex = -1;
    closing_ = firstOfPart_ = false;
    const TCommandSpan recs = contour.GetCommandData();
    const int32_t count = CountOf(recs);
    if (index < 0 || index >= count) {
        Index = count;
        return false;
    }
    Index = index - 1;
    // An edge ending at index begins its part when the command before it
    // starts or ends one.
    partBegins_ = index <= 1 || recs[size_t(index - 1)].Kind == cmdMove ||
                  IsClosingCommand(recs[size_t(index - 1)].Kind);
    return Next();
}

// The part start when still unknown: the nearest move at or before index, or command 0.
int32_t TContourEdgeEnum::FindPartStart(TCommandSpan recs, int32_t index) {
    if (PartStart < 0 || PartStart > index) {
        PartStart = index;
        while (PartStart > 0 && recs[size_t(PartStart)].Kind != cmdMove)
            --PartStart;
    }
    return PartStart;
}

bool TContourEdgeEnum::Next() {
    if (!Contour) return false;
    const TCommandSpan recs = Contour->GetCommandData();
    const TArcSpan arcs = Contour->GetArcData();
    const int32_t count = CountOf(recs);
    while (Index < count - 1) {
        const int32_t i = ++Index;
        const TContourCommandRec& rec = recs[size_t(i)];
        if (i == 0 || rec.Kind == cmdMove) {
            PartStart = i;
            partBegins_ = true;
            continue;
        }
        if (!IsLineOrArc(rec.Kind) && !IsClosingCommand(rec.Kind)) continue;

        const TContourCommandRec& before = recs[size_t(i - 1)];
        FirstIndex = IsClosingCommand(before.Kind) ? FindPartStart(recs, i - 1) : i - 1;
        const TDPoint start = recs[size_t(FirstIndex)].Point;
        const bool closing = IsClosingCommand(rec.Kind);
        LastIndex = closing ? FindPartStart(recs, i) : i;
        const TDPoint end = recs[size_t(LastIndex)].Point;
        SetEdge(Edge, start, end, ArcOf(arcs, rec));
        EdgeIndex = i;
        if (SkipDegenerate) {
            while (Index + 1 < count && IsLineOrArc(recs[size_t(Index + 1)].Kind) &&
                   recs[size_t(Index + 1)].Point.IsEqual(end))
                LastIndex = ++Index;
            if (start.IsEqual(end)) continue;
        }
        firstOfPart_ = partBegins_;
        partBegins_ = closing;
        closing_ = closing;
        return true;
    }
    Index = count;
    return false;
}

bool TContourEdgeEnum::Eof() const {
    return !Contour || Index >= Contour->GetCommandCount();
}

bool TContourEdgeEnum::IsLastOfPart() const {
    if (!Contour) return false;
    const TCommandSpan recs = Contour->GetCommandData();
    const int32_t count = CountOf(recs);
    if (Index < 0 || Index >= count) return false;
    if (Index == count - 1 || IsClosingCommand(recs[size_t(Index)].Kind)) return true;
    const uint8_t next = recs[size_t(Index + 1)].Kind;
    if (next == cmdMove) return true;
    // Skipping, a closing edge of no length is passed over: this edge ends the part.
    return SkipDegenerate && IsClosingCommand(next) && PartStart >= 0 && PartStart < count &&
           recs[size_t(PartStart)].Point.IsEqual(Edge.P2);
}

// ---- Part enumerator ----------------------------------------------------------------------------

bool TContourPartEnum::First(const TContour& contour, int32_t index) {
    Contour = &contour;
    const TCommandSpan recs = contour.GetCommandData();
    if (index < 0 || index >= CountOf(recs)) {
        FirstIndex = 0;
        LastIndex = -1;
        Closed = false;
        return false;
    }
    int32_t j = index;
    if (j > 0 && IsClosingCommand(recs[size_t(j)].Kind)) --j;
    while (j > 0 && IsLineOrArc(recs[size_t(j)].Kind))
        --j;
    return SetRange(IsClosingCommand(recs[size_t(j)].Kind) ? j + 1 : j);
}

bool TContourPartEnum::SetRange(int32_t start) {
    FirstIndex = start;
    LastIndex = start - 1;
    Closed = false;
    if (!Contour) return false;
    const TCommandSpan recs = Contour->GetCommandData();
    const int32_t count = CountOf(recs);
    if (start < 0 || start >= count) return false;
    int32_t j = start;
    if (recs[size_t(j)].Kind == cmdMove) ++j;
    while (j < count && IsLineOrArc(recs[size_t(j)].Kind))
        ++j;
    if (j >= count)
        LastIndex = count - 1;
    else if (recs[size_t(j)].Kind == cmdMove)
        LastIndex = j - 1;
    else
        LastIndex = j;
    Closed = IsClosingCommand(recs[size_t(LastIndex)].Kind);
    return true;
}

// ---- Segment enumerator ---------------------------------------------------------------------------

bool TContourSegmentEnum::First(const TContour& contour) {
    Contour = &contour;
    contour.Unpack();
    FirstPoint = PrevPoint = -1;
    Index = 0;
    return Next();
}

bool TContourSegmentEnum::Next() {
    found_ = partStart_ = partEnd_ = closing_ = false;
    if (!Contour) return false;
    const TCommandSpan recs = Contour->GetCommandData();
    const int32_t count = CountOf(recs);
    while (Index >= 0 && Index < count) {
        const int32_t i = Index++;
        const TContourCommandRec& rec = recs[size_t(i)];
        if (IsPointCommand(rec.Kind) && (rec.Kind == cmdMove || FirstPoint < 0)) {
            FirstPoint = PrevPoint = i;
            partStart_ = true;
            continue;
        }
        // Nothing to draw from before the first point.
        if (PrevPoint < 0 || PrevPoint >= count || FirstPoint >= count) continue;
        const bool closing = IsClosingCommand(rec.Kind);
        const TDPoint from = recs[size_t(PrevPoint)].Point;
        const TDPoint to = closing ? recs[size_t(FirstPoint)].Point : rec.Point;
        if (!closing) PrevPoint = i;
        if (to.IsEqual(from)) continue;
        SetEdge(Segment, from, to, ArcOf(Contour->GetArcData(), rec));
        found_ = true;
        closing_ = partEnd_ = closing;
        Seek();
        return true;
    }
    return false;
}

void TContourSegmentEnum::Seek() {
    if (!Contour) return;
    const TCommandSpan recs = Contour->GetCommandData();
    const int32_t count = CountOf(recs);
    while (Index >= 0 && Index < count) {
        const TContourCommandRec& rec = recs[size_t(Index)];
        if (rec.Kind == cmdMove || PrevPoint < 0 || PrevPoint >= count || FirstPoint >= count) break;
        const bool closing = IsClosingCommand(rec.Kind);
        const TDPoint& to = closing ? recs[size_t(FirstPoint)].Point : rec.Point;
        if (!to.IsEqual(recs[size_t(PrevPoint)].Point)) return;
        if (closing)
            closing_ = true;
        else
            PrevPoint = Index;
        ++Index;
    }
    partEnd_ = true;
}

// ---- Ray crossings ---------------------------------------------------------------------------------

int32_t CountEdgeRayCrossings(const TContourPartEnum& part, const TDPoint& p, double tolerance) {
    if (!part.Contour || part.Eof() || !part.Closed) return 0;
    return PartRayCrossings(part, p, tolerance, false);
}

// ---- Queries ------------------------------------------------------------------------------------------

bool TContour::GetBounds(TDRect& r) const {
    const TCommandSpan recs = GetCommandData();
    const TArcSpan arcs = GetArcData();
    bool any = false;
    TDPoint partStart;
    for (int32_t i = 0; i < CountOf(recs); ++i) {
        const TContourCommandRec& rec = recs[size_t(i)];
        if (i == 0 || rec.Kind == cmdMove) partStart = rec.Point;
        if (IsPointCommand(rec.Kind) && PointIsNumber(rec.Point)) {
            if (!any) r.Init(rec.Point.X, rec.Point.Y, rec.Point.X, rec.Point.Y);
            r.IncludePoint(rec.Point);
            any = true;
        }
        if (i == 0 || !IsArcCommand(rec.Kind) || !IsPointCommand(recs[size_t(i - 1)].Kind)) continue;
        TDArcInfo edge;
        SetEdge(edge, recs[size_t(i - 1)].Point, rec.Kind == cmdArc ? rec.Point : partStart,
                ArcOf(arcs, rec));
        if (!any || !PointIsNumber(edge.P1) || !PointIsNumber(edge.P2)) continue;
        TDRect er;
        EdgeBounds(edge, er);
        r.Union(er);
    }
    return any;
}

int32_t TContour::LocatePoint(const TDPoint& p, double tol) const {
    // The edges of each part are walked once, for the border test and the
    // crossings together: a point on an edge of any closed part answers 2.
    int32_t crossings = 0;
    TContourPartEnum part;
    for (bool more = part.First(*this, 0); more; more = part.Next()) {
        if (!part.Closed) continue;
        const int32_t n = PartRayCrossings(part, p, tol, true);
        if (n < 0) return 2;
        crossings += n;
    }
    return crossings % 2 != 0 ? 1 : 0;
}

void TContour::HitTest(const TDPoint& p, int32_t flags, TContourHit& hit, double tol) const {
    hit.Kind = kHitNothing;
    if (flags & kHitTestVertices) {
        const TCommandSpan recs = GetCommandData();
        for (int32_t i = 0; i < CountOf(recs); ++i) {
            const TContourCommandRec& rec = recs[size_t(i)];
            if (IsPointCommand(rec.Kind) && rec.Point.IsNear(p, tol)) {
                hit = {kHitVertex, i, rec.Point};
                return;
            }
        }
    }
    if (flags & kHitTestEdges) {
        TContourEdgeEnum e;
        for (bool more = e.First(*this, 0, true); more; more = e.Next())
            if (DistanceToEdge(e.Edge, p) <= tol) {
                hit = {kHitEdge, e.EdgeIndex, NearestPointOnEdge(e.Edge, p)};
                return;
            }
    }
    if ((flags & kHitTestInside) && LocatePoint(p, kInsideTolerance) == 1) hit.Kind = kHitInside;
}

int32_t TContour::PickDistance(const TDPoint& p, bool withInside, double& dist, double tol) const {
    const TCommandSpan recs = GetCommandData();
    const TArcSpan arcs = GetArcData();
    const int32_t count = CountOf(recs);
    // Whether the part being walked may be picked by distance.
    bool pickable = true;
    const auto enterPart = [&](int32_t i) { pickable = !withInside || !ClosedBeforeNextMove(recs, i); };

    for (int32_t i = 0; i < count; ++i) {
        const TContourCommandRec& rec = recs[size_t(i)];
        if (i == 0 || rec.Kind == cmdMove) enterPart(i);
        if (pickable && IsPointCommand(rec.Kind) && rec.Point.IsNear(p, tol)) {
            dist = rec.Point.DistanceTo(p);
            return kHitVertex;
        }
    }

    dist = std::numeric_limits<double>::max();
    TDPoint current;
    TDPoint partStart;
    for (int32_t i = 0; i < count; ++i) {
        const TContourCommandRec& rec = recs[size_t(i)];
        if (i == 0 || rec.Kind == cmdMove) {
            enterPart(i);
            partStart = current = rec.Point;
            continue;
        }
        // After a closing command the walk stands at the part start.
        const TDPoint from = current;
        current = IsClosingCommand(rec.Kind) ? partStart : rec.Point;
        dist = DistanceToArcInfo(p, from, current, ArcOf(arcs, rec));
        if (pickable && dist < tol) return kHitEdge;
    }

    if (withInside && LocatePoint(p, kInsideTolerance) == 1) {
        dist = GetArea();
        return kHitInside;
    }
    return kHitNothing;
}

double TContour::GetArea() const {
    if (cachedArea_ >= 0) return cachedArea_;
    const ComPtr<Contours::TContour> parts(new Contours::TContour);
    ComplexToContour(this, *parts);
    cachedArea_ = parts->GetArea();
    return cachedArea_;
}

double TContour::GetLength() const {
    double length = 0;
    TContourEdgeEnum e;
    for (bool more = e.First(*this, 0, true); more; more = e.Next())
        length += EdgeLength(e.Edge);
    return length;
}

} // namespace korvo::ContoursAndComplex
