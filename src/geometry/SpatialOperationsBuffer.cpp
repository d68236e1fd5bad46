// The buffer zone of a contour: the offset curves of the boundary at the
// distance, kept where their winding number says.
//
// Each boundary ring and each line (walked there and back) gets one closed
// curve at the distance on its right: every edge moved out by the distance
// (an arc keeps its centre; one that would shrink to nothing closes on it),
// joined round a vertex by an arc where the way turns left and through the
// vertex where it turns right. A lone point gets a circle. The curve is the
// boundary of the ring's area with the band pieces on its right added: the
// strips between the edges and their offsets and the circle sectors at the
// left turns, which together hold every point within the distance of the
// boundary whose nearest boundary point is on that side. So the winding
// number of all curves counts the source's area and the pieces over each
// point: outward (rings walked with their area on the left) the zone is
// where it is positive; inward (rings walked with their area on the right,
// lines and points adding pieces all the same) the area less the band is
// where it is negative. Arcs stay exact.
//
// The source's rings are cleaned by the net unless they are clean already.
// Clean straight rings alone whose curves cross only round their right
// turns are offset without a net: each curve then leaves one ring, and the
// rings' nesting tells which bound the zone. Everything else goes through
// one net with the winding classificator.
#include "geometry/SpatialOperations.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "geometry/AreaRingTracing.h"
#include "geometry/CleanRings.h"
#include "geometry/Geometry.h"

namespace korvo {

using Contours::TContour;
using Contours::TContourPart;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geometry::TDVertex;

namespace {

constexpr const char* kBufferZone = "Построение буферной зоны";

TDPoint Plus(const TDPoint& p, const TDPoint& v, double f) {
    return {p.X + v.X * f, p.Y + v.Y * f};
}

TDArcInfo Reversed(const TDArcInfo& e) {
    TDArcInfo r = e;
    r.P1 = e.P2;
    r.P2 = e.P1;
    r.Convexity = -e.Convexity;
    r.Sweep = -e.Sweep;
    return r;
}

// A ring or a line as a way of edges, each starting where the one before ends.
using TWay = std::vector<TDArcInfo>;

// The way walked backwards.
void ReverseWay(const TWay& way, TWay& reversed) {
    reversed.clear();
    reversed.reserve(way.size());
    for (auto e = way.rbegin(); e != way.rend(); ++e)
        reversed.push_back(Reversed(*e));
}

// A ring (its area on the right) walked as its offset curve takes it:
// backwards outward, so that the offset on the right lies outside; the
// reversed way is made in room.
const TWay& OffsetWay(const TWay& ring, bool outward, TWay& room) {
    if (!outward) return ring;
    ReverseWay(ring, room);
    return room;
}

// One edge of a ring as its offset curve takes it: the unit directions of
// travel and the unit normals to the right at both ends, and the ends moved
// along those normals by the distance. A flat arc counts as straight.
struct TOffsetEdge {
    TDArcInfo Edge;
    bool Straight = true;
    TDPoint StartDirection, EndDirection;
    TDPoint StartNormal, EndNormal;
    TDPoint Start, End;
    // An arc turning right (its centre to the right) whose radius is within
    // the distance: its piece is the sector from the centre.
    bool Collapsed = false;
};

TOffsetEdge MakeOffsetEdge(const TDArcInfo& e, double d, double t) {
    TOffsetEdge o;
    o.Edge = e;
    o.Straight = Geometry::ArcIsFlat(e, t);
    if (o.Straight) {
        const double l = Geometry::Distance(e.P1, e.P2);
        o.StartDirection = o.EndDirection = {(e.P2.X - e.P1.X) / l, (e.P2.Y - e.P1.Y) / l};
    } else {
        // Counter-clockwise the direction is the radius turned left.
        const double turn = e.Sweep > 0 ? 1 : -1;
        const auto along = [&](const TDPoint& p) {
            return TDPoint{-turn * (p.Y - e.Center.Y) / e.Radius, turn * (p.X - e.Center.X) / e.Radius};
        };
        o.StartDirection = along(e.P1);
        o.EndDirection = along(e.P2);
        o.Collapsed = e.Sweep < 0 && e.Radius - d <= t;
    }
    o.StartNormal = {o.StartDirection.Y, -o.StartDirection.X};
    o.EndNormal = {o.EndDirection.Y, -o.EndDirection.X};
    o.Start = Plus(e.P1, o.StartNormal, d);
    o.End = Plus(e.P2, o.EndNormal, d);
    return o;
}

// Builds one closed part point by point. A straight step straight back
// along the step before cancels it; a step to within the tolerance of the
// last point is left out.
class TCurveWriter {
public:
    explicit TCurveWriter(double tolerance) : tolerance_(tolerance) {}

    void Start(const TDPoint& p) {
        points_.clear();
        points_.push_back({p.X, p.Y, 0});
    }
    void LineTo(const TDPoint& p) {
        const size_t n = points_.size();
        if (n >= 2 && points_[n - 1].Convexity == 0 && points_[n - 2].X == p.X && points_[n - 2].Y == p.Y) {
            points_.pop_back();
            return;
        }
        StepTo(p, 0);
    }
    void StepTo(const TDPoint& p, double convexity) {
        const TDVertex& last = points_.back();
        if (Geometry::PointsNear({last.X, last.Y}, p, tolerance_)) return;
        points_.push_back({p.X, p.Y, convexity});
    }
    // The part, once the way is back at its start; nothing for a way that
    // cancelled itself.
    void Finish(TContour& curves) {
        // The last step returns to the first point: its convexity closes the part.
        if (points_.size() >= 2) {
            const TDVertex& last = points_.back();
            if (Geometry::PointsNear({last.X, last.Y}, {points_[0].X, points_[0].Y}, tolerance_)) {
                points_[0].Convexity = last.Convexity;
                points_.pop_back();
            }
        }
        // A straight step into the first point and straight back out of it
        // cancel too: the part then starts two points later.
        size_t first = 0;
        while (points_.size() - first >= 3 && points_[first].Convexity == 0 && points_[first + 1].Convexity == 0 &&
               points_[first + 1].X == points_.back().X && points_[first + 1].Y == points_.back().Y)
            first += 2;
        if (points_.size() - first < 2) return;
        // Room for one more than it takes: its last place taken grows it.
        TContourPart& part = *curves.NewPart();
        part.Clear(int32_t(points_.size() - first) + 1);
        for (size_t i = first; i < points_.size(); ++i)
            part.AddVertex({points_[i].X, points_[i].Y}, points_[i].Convexity);
        part.SetClosed(true);
    }

private:
    double tolerance_;
    std::vector<TDVertex> points_;
};

// Where the lines of two segments cross, at s along the first and r along
// the second (0 at its start, 1 at its end); false when they are parallel.
bool LinesCross(const TDPoint& a1, const TDPoint& a2, const TDPoint& b1, const TDPoint& b2, double& s, double& r) {
    const TDPoint ab{b1.X - a1.X, b1.Y - a1.Y};
    const TDPoint va{a2.X - a1.X, a2.Y - a1.Y};
    const TDPoint vb{b2.X - b1.X, b2.Y - b1.Y};
    const double det = va.X * vb.Y - va.Y * vb.X;
    if (det == 0) return false;
    s = (ab.X * vb.Y - ab.Y * vb.X) / det;
    r = (ab.X * va.Y - ab.Y * va.X) / det;
    return std::isfinite(s) && std::isfinite(r);
}

// s along a segment of the given length lies farther than margin from both ends.
bool Inside(double s, double length, double margin) {
    return s * length > margin && (1 - s) * length > margin;
}

// What joins an edge's offset to the next one's at their common vertex:
// the turn there (left positive; its angle is left at 0 where the way turns
// right by at most a right angle, as nothing there needs it), and at such a
// turn between straight offsets that cross, the crossing where the one runs
// on into the other.
struct TOffsetJoin {
    bool Right = false;
    double Turn = 0;
    bool Cut = false;
    TDPoint Crossing;
    double EndAt = 1;   // of the first offset
    double StartAt = 0; // of the second
};

// The offset curve of a closed way of edges at the distance d on its right,
// written as the band pieces' boundaries taken together (the steps out of
// a vertex and back into it cancel where two pieces meet). Where two
// straight offsets cross round a right turn, the loop through the vertex
// beyond the crossing is left out when both edges' strips cover it: the
// winding number there is then at least 1 without the loop (2 with it, the
// area taking away at most 1), on the same side of zero.
void AddOffsetCurve(TCurveWriter& writer, TContour& curves, const std::vector<TDArcInfo>& way, double d, double t) {
    const size_t n = way.size();
    if (n == 0) return;
    // The edges after and before edge i round the ring (without a division).
    const auto next = [n](size_t i) { return i + 1 < n ? i + 1 : 0; };
    const auto previous = [n](size_t i) { return i > 0 ? i - 1 : n - 1; };
    std::vector<TOffsetEdge> edges;
    edges.reserve(n);
    for (const TDArcInfo& e : way)
        edges.push_back(MakeOffsetEdge(e, d, t));
    std::vector<TOffsetJoin> joins(n);
    std::vector<double> lengths;
    lengths.reserve(n);
    for (const TOffsetEdge& e : edges)
        lengths.push_back(Geometry::Distance(e.Start, e.End));
    for (size_t i = 0; i < n; ++i) {
        const TOffsetEdge& a = edges[i];
        const TOffsetEdge& b = edges[next(i)];
        TOffsetJoin& join = joins[i];
        // A turn back (within rounding of half a circle either way) turns
        // left. The angle of a right turn of at most a right angle lies in
        // [-pi / 2, 0), however small the cross product is.
        const double cross = a.EndDirection.X * b.StartDirection.Y - a.EndDirection.Y * b.StartDirection.X;
        const double dot = a.EndDirection.X * b.StartDirection.X + a.EndDirection.Y * b.StartDirection.Y;
        join.Right = cross < 0 && dot >= 0;
        if (!join.Right) {
            join.Turn = std::atan2(cross, dot);
            if (join.Turn < -std::numbers::pi + 1e-6) join.Turn += 2 * std::numbers::pi;
        }
        // Both strips hold the whole loop where the turn is at most a right
        // angle and both edges are longer than the distance times its sine.
        const double reach = d * -cross + t;
        double s = 0, r = 0;
        if (join.Right && a.Straight && b.Straight && Geometry::PointsEqual(a.Edge.P2, b.Edge.P1) &&
            lengths[i] > reach && lengths[next(i)] > reach && LinesCross(a.Start, a.End, b.Start, b.End, s, r) &&
            Inside(s, lengths[i], t) && Inside(r, lengths[next(i)], t)) {
            join.Cut = true;
            join.Crossing = Plus(a.Start, {a.End.X - a.Start.X, a.End.Y - a.Start.Y}, s);
            join.EndAt = s;
            join.StartAt = r;
        }
    }
    // An offset cut at both ends keeps a stretch in its own direction.
    for (size_t i = 0; i < n; ++i) {
        const TOffsetJoin& in = joins[previous(i)];
        TOffsetJoin& out = joins[i];
        if (in.Cut && out.Cut && !((out.EndAt - in.StartAt) * lengths[i] > t)) out.Cut = false;
    }
    writer.Start(joins[n - 1].Cut ? joins[n - 1].Crossing : edges[0].Edge.P1);
    for (size_t i = 0; i < n; ++i) {
        const TOffsetEdge& a = edges[i];
        const TOffsetEdge& b = edges[next(i)];
        const TOffsetJoin& out = joins[i];
        // The piece of a, from its first vertex (or the crossing before it)
        // round to its second (or the crossing after it).
        if (a.Collapsed) {
            writer.LineTo(a.Edge.Center);
        } else {
            if (!joins[previous(i)].Cut) writer.LineTo(a.Start);
            writer.StepTo(out.Cut ? out.Crossing : a.End, a.Straight ? 0 : a.Edge.Convexity);
        }
        if (out.Cut) continue;
        writer.LineTo(a.Edge.P2);
        // The sector at the vertex where the way turns left.
        if (out.Turn > 0) {
            const TDPoint& v = a.Edge.P2;
            writer.LineTo(a.End);
            writer.StepTo(Plus(v, b.StartNormal, d), std::tan(out.Turn / 4));
            writer.LineTo(v);
        }
        if (!Geometry::PointsEqual(a.Edge.P2, b.Edge.P1)) writer.LineTo(b.Edge.P1);
    }
    writer.Finish(curves);
}

// The edges of a part the net takes at the tolerance.
void PartEdges(const TContourPart& part, double t, std::vector<TDArcInfo>& edges) {
    edges.clear();
    Contours::TPartEdgeEnum e;
    for (bool more = e.First(part, t); more; more = e.Next())
        edges.push_back(Geometry::ArcToEdge(e.Edge));
}

// The curves of every ring of the area (each with its area on the right;
// walked the other way outward), of every line of the source there and back,
// and a circle (counter-clockwise) round every lone point.
void AddOffsetCurves(const std::vector<TWay>& rings, const TContour& source, bool outward, double d, double t,
                     TContour& curves) {
    TCurveWriter writer(t);
    std::vector<TDArcInfo> edges;
    TWay way;
    for (const TWay& ring : rings)
        AddOffsetCurve(writer, curves, OffsetWay(ring, outward, way), d, t);
    for (int32_t i = 0; i < source.GetPartCount(); ++i) {
        const TContourPart& part = *source.GetPart(i);
        if (part.Closed()) continue;
        PartEdges(part, t, edges);
        ReverseWay(edges, way);
        way.insert(way.begin(), edges.begin(), edges.end());
        AddOffsetCurve(writer, curves, way, d, t);
    }
    Geometry::TDPointArray points;
    Contours::AddStartPointsOfSmallParts(source, points, t);
    for (int32_t i = 0; i < points.Count; ++i) {
        const TDPoint& p = points.GetItem(i);
        TContourPart& circle = *curves.NewPart();
        circle.AddVertex({p.X - d, p.Y}, 1);
        circle.AddVertex({p.X + d, p.Y}, 1);
        circle.SetClosed(true);
    }
}

// ---- Clean rings ----------------------------------------------------------------------

// More source rings than this are cleaned by the net.
constexpr size_t kCleanRingsAtMost = 16;

// The source's rings when the net would clean them into themselves: every
// closed part a ring of straight edges longer than the clearance, no two
// edges of the rings within the clearance of each other but joined edges at
// their joint. Each comes as the way round it with its area on the right (a
// ring inside an odd number of others is a hole). False when the net must
// clean them.
bool CleanSourceRings(const TContour& source, double t, std::vector<TWay>& rings) {
    rings.clear();
    std::vector<CleanRings::TEdge> edges;
    std::vector<const TContourPart*> parts;
    std::vector<int32_t> counts;
    for (int32_t i = 0; i < source.GetPartCount(); ++i) {
        const TContourPart& part = *source.GetPart(i);
        if (!part.Closed()) continue;
        if (part.GetVertexCount() < 3 || parts.size() == kCleanRingsAtMost) return false;
        const int32_t ring = int32_t(parts.size());
        for (int32_t k = 0; k < part.GetEdgeCount(); ++k) {
            const Geomet::TDArc edge = part.GetEdge(k);
            if (!Geometry::ArcIsStraight(edge) || !std::isfinite(edge.P1.X) || !std::isfinite(edge.P1.Y)) return false;
            edges.push_back({edge.P1, edge.P2, ring, k});
        }
        parts.push_back(&part);
        counts.push_back(part.GetEdgeCount());
    }
    if (parts.empty()) return true;
    const double clearance = CleanRings::ClearanceInTolerances * t;
    const bool clean = CleanRings::SweepEdgePairs(edges, clearance, [&](const CleanRings::TEdge& e,
                                                                          const CleanRings::TEdge& f) {
        if (e.Ring == f.Ring) return CleanRings::RingPairClean(e, f, counts[size_t(e.Ring)], clearance);
        return CleanRings::ClassifyPair(e, f, clearance) == CleanRings::TPairKind::Apart;
    });
    if (!clean) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const TContourPart& part = *parts[i];
        const TDPoint first{part.GetVertex(0).X, part.GetVertex(0).Y};
        bool hole = false;
        for (size_t j = 0; j < parts.size(); ++j)
            if (j != i && parts[j]->LocatePoint(first, t) == 1) hole = !hole;
        // Clockwise (a positive signed area) has the area on the right.
        const bool clockwise = part.GetAreaSign() > 0;
        TWay way;
        way.reserve(size_t(part.GetEdgeCount()));
        for (int32_t k = 0; k < part.GetEdgeCount(); ++k) {
            const Geomet::TDArc edge = part.GetEdge(k);
            way.push_back(Geometry::SegmentArcInfo(edge.P1, edge.P2));
        }
        if (clockwise == hole) {
            TWay reversed;
            ReverseWay(way, reversed);
            way.swap(reversed);
        }
        rings.push_back(std::move(way));
    }
    return true;
}

// The area's rings as the cleaning net gives them, each with its area on the right.
void RingsOf(const TContour& area, double t, std::vector<TWay>& rings) {
    rings.clear();
    for (int32_t i = 0; i < area.GetPartCount(); ++i) {
        rings.emplace_back();
        PartEdges(*area.GetPart(i), t, rings.back());
    }
}

// ---- Offsets without a net --------------------------------------------------------------

// More pieces of curve than this go to the net (each is tested against each).
constexpr size_t kPiecesWithoutNet = 256;

// The offset curves of clean straight rings told without a net, where the
// curves cross only where two offset edges meet round a right turn: there
// the curve runs on from one to the other and the loop through the vertex
// drops out. Each curve is then one simple ring; the rings never meet, and
// the winding number of the ones around each tells which of them bound the
// zone. False, with result untouched, where the net must decide.
class TCleanOffsets {
public:
    TCleanOffsets(bool outward, double d, double t)
        : outward_(outward), d_(d), t_(t), clearance_(CleanRings::ClearanceInTolerances * t) {}

    // The curves' pieces and the rings they leave; false where a ring's
    // curve is not one clean ring.
    bool Make(const std::vector<TWay>& rings) {
        pieces_.clear();
        crossings_.clear();
        curves_.clear();
        // Every edge gives two pieces at least.
        size_t edges = 0;
        for (const TWay& ring : rings)
            edges += ring.size();
        if (2 * edges > kPiecesWithoutNet) return false;
        TWay way;
        for (const TWay& ring : rings)
            if (!AddCurve(OffsetWay(ring, outward_, way)) || pieces_.size() > kPiecesWithoutNet) return false;
        return true;
    }

    // Pieces that follow each other along a curve meet at their joint; the
    // crossings are where they should be; any other two keep apart.
    bool PiecesApart() const;
    // The rings whose inside and outside differ in whether the winding
    // number there (taken with the operation's sign) is positive, outer
    // rings clockwise and holes counter-clockwise; false, with result
    // untouched, where a ring's place against another is not clear.
    bool Select(TContour& result);

private:
    // One edge of a ring moved to its right by the distance: its direction
    // and length, its ends, and what follows it.
    struct TOffset {
        TDPoint Direction, Start, End;
        double Length;
        bool LeftTurnAfter;
        double Bulge;     // of the arc round a left turn after the edge
        double EndAt = 1; // how far along the kept part of it ends (0 .. 1)
        double StartAt = 0;
        TDPoint Crossing; // with the next offset, at a right turn after the edge
    };

    // A piece of the curves: an offset edge, an arc round a left turn, or a
    // step of the loop through a vertex at a right turn.
    struct TPiece {
        Geomet::TDArc Arc;
        TDRect Box;
        int32_t Curve;
    };

    static TDRect HullOf(const Geomet::TDArc& arc) {
        const double h = std::fabs(arc.Convexity) * (std::fabs(arc.P2.X - arc.P1.X) + std::fabs(arc.P2.Y - arc.P1.Y)) / 2;
        return {std::min(arc.P1.X, arc.P2.X) - h, std::min(arc.P1.Y, arc.P2.Y) - h,
                std::max(arc.P1.X, arc.P2.X) + h, std::max(arc.P1.Y, arc.P2.Y) + h};
    }
    void AddPiece(const TDPoint& a, const TDPoint& b, double convexity) {
        const Geomet::TDArc arc{a, b, convexity};
        pieces_.push_back({arc, HullOf(arc), int32_t(curves_.size())});
    }

    // The pieces of one ring's curve and the ring it leaves once the loops
    // are dropped; false where that is not one clean ring.
    bool AddCurve(const TWay& way) {
        const size_t n = way.size();
        if (n < 3) return false;
        offsets_.resize(n);
        std::vector<TOffset>& o = offsets_;
        for (size_t i = 0; i < n; ++i) {
            const TDArcInfo& e = way[i];
            if (!Geometry::ArcIsStraight(e)) return false;
            const double length = Geometry::Distance(e.P1, e.P2);
            const TDPoint u{(e.P2.X - e.P1.X) / length, (e.P2.Y - e.P1.Y) / length};
            o[i] = {u, Plus(e.P1, {u.Y, -u.X}, d_), Plus(e.P2, {u.Y, -u.X}, d_), length, false, 0};
        }
        for (size_t i = 0; i < n; ++i) {
            TOffset& a = o[i];
            TOffset& b = o[(i + 1) % n];
            const double cross = a.Direction.X * b.Direction.Y - a.Direction.Y * b.Direction.X;
            const double dot = a.Direction.X * b.Direction.X + a.Direction.Y * b.Direction.Y;
            // Nearly straight on: the net sorts the offsets out.
            if (std::fabs(cross) < 1e-6 && dot > 0) return false;
            if (cross > 0) {
                a.LeftTurnAfter = true;
                a.Bulge = std::tan(std::atan2(cross, dot) / 4);
                continue;
            }
            // Where the two offsets cross: at s along a, r along b.
            double s = 0, r = 0;
            if (!LinesCross(a.Start, a.End, b.Start, b.End, s, r) || !Inside(s, a.Length, clearance_) ||
                !Inside(r, b.Length, clearance_))
                return false;
            a.EndAt = s;
            b.StartAt = r;
            a.Crossing = Plus(a.Start, {a.End.X - a.Start.X, a.End.Y - a.Start.Y}, s);
        }
        // The pieces, and the ring: each offset's kept part, then the arc or the crossing.
        const size_t first = pieces_.size();
        curves_.emplace_back();
        std::vector<TDVertex>& ring = curves_.back();
        for (size_t i = 0; i < n; ++i) {
            const TOffset& a = o[i];
            const TOffset& b = o[(i + 1) % n];
            if ((a.EndAt - a.StartAt) * a.Length <= clearance_) return false;
            const size_t offset = pieces_.size();
            AddPiece(a.Start, a.End, 0);
            if (a.LeftTurnAfter) {
                AddPiece(a.End, b.Start, a.Bulge);
                ring.push_back({a.End.X, a.End.Y, 0});
                ring.push_back({b.Start.X, b.Start.Y, a.Bulge});
            } else {
                const TDPoint& v = way[i].P2;
                AddPiece(a.End, v, 0);
                AddPiece(v, b.Start, 0);
                ring.push_back({a.Crossing.X, a.Crossing.Y, 0});
                // This offset and the next cross there; the next one's piece
                // comes after the two steps (the first when i is last).
                crossings_.push_back({offset, i + 1 < n ? pieces_.size() : first});
            }
        }
        return true;
    }

    // i is the first piece of its curve and j its last.
    bool Closing(size_t i, size_t j) const {
        return (i == 0 || pieces_[i - 1].Curve != pieces_[i].Curve) &&
               (j + 1 == pieces_.size() || pieces_[j + 1].Curve != pieces_[j].Curve);
    }
    bool Crossing(size_t i, size_t j) const {
        for (const auto& [a, b] : crossings_)
            if ((a == i && b == j) || (a == j && b == i)) return true;
        return false;
    }

    bool outward_;
    double d_;
    double t_;
    double clearance_;
    std::vector<TPiece> pieces_;
    // Pairs of offset pieces that cross at a right turn.
    std::vector<std::pair<size_t, size_t>> crossings_;
    // The ring each curve leaves, a vertex with the bulge of the edge ending at it.
    std::vector<std::vector<TDVertex>> curves_;
    std::vector<TOffset> offsets_;
};

bool TCleanOffsets::PiecesApart() const {
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, clearance_);
    const size_t count = pieces_.size();
    for (size_t i = 0; i < count; ++i) {
        const TPiece& e = pieces_[i];
        for (size_t j = i + 1; j < count; ++j) {
            const TPiece& f = pieces_[j];
            const TDRect& a = e.Box;
            const TDRect& b = f.Box;
            if (a.X1 > b.X2 + clearance_ || b.X1 > a.X2 + clearance_ || a.Y1 > b.Y2 + clearance_ ||
                b.Y1 > a.Y2 + clearance_)
                continue;
            if (e.Curve == f.Curve && (j == i + 1 || Closing(i, j) || Crossing(i, j))) continue;
            if (e.Arc.Convexity == 0 && f.Arc.Convexity == 0) {
                if (CleanRings::ClassifyPair({e.Arc.P1, e.Arc.P2, 0, 0}, {f.Arc.P1, f.Arc.P2, 1, 0}, clearance_) !=
                    CleanRings::TPairKind::Apart)
                    return false;
            } else if (Geometry::IntersectEdges(context, e.Arc, f.Arc) != Geometry::ikNone) {
                return false;
            }
        }
    }
    return true;
}

bool TCleanOffsets::Select(TContour& result) {
    std::vector<ComPtr<TContourPart>> parts;
    std::vector<int32_t> windings;
    for (const std::vector<TDVertex>& ring : curves_) {
        ComPtr<TContourPart> part(new TContourPart);
        part->Clear(int32_t(ring.size()));
        for (const TDVertex& v : ring)
            part->AddVertex({v.X, v.Y}, v.Convexity);
        part->SetClosed(true);
        windings.push_back(part->GetAreaSign() > 0 ? -1 : 1);
        parts.push_back(part);
    }
    const int32_t sign = outward_ ? 1 : -1;
    std::vector<TContourPart*> kept;
    std::vector<bool> holes;
    for (size_t i = 0; i < parts.size(); ++i) {
        const TDVertex& v = parts[i]->GetVertex(0);
        int32_t around = 0;
        for (size_t j = 0; j < parts.size(); ++j) {
            if (j == i) continue;
            const int32_t place = parts[j]->LocatePoint({v.X, v.Y}, t_);
            if (place == 2) return false;
            if (place == 1) around += windings[j];
        }
        const bool inside = sign * (around + windings[i]) > 0;
        if (inside == (sign * around > 0)) continue;
        kept.push_back(parts[i].Get());
        holes.push_back(!inside);
    }
    result.Clear();
    for (size_t i = 0; i < kept.size(); ++i) {
        if ((kept[i]->GetAreaSign() > 0) == holes[i]) AreaRingTracing::ReverseRing(*kept[i]);
        result.AddPart(kept[i]);
    }
    return true;
}

// ---- Pieces deep in the band ----------------------------------------------------------

// Curves of fewer edges than this go to the net whole.
constexpr int32_t kLeaveOutFrom = 512;
// The margin by which a piece left out keeps inside the band, in distances,
// and at least in tolerances; its half keeps it from every point outside.
constexpr double kDeepMargin = 1.0 / 1024;
constexpr double kDeepMarginInTolerances = 128;
// Cells of the grid along its longer side at most.
constexpr double kGridCells = 256;
// Rays that look at every piece left out, before the pieces are put in strips.
constexpr int32_t kRaysWithoutStrips = 16;

double SquaredDistanceToSegment(const TDPoint& p, const TDPoint& a, const TDPoint& b) {
    const double vx = b.X - a.X;
    const double vy = b.Y - a.Y;
    const double length = vx * vx + vy * vy;
    // The clamped quotient, divided out only inside the segment (a quotient
    // of -0 that the clamp would keep as it is gives the same distance).
    const double along = (p.X - a.X) * vx + (p.Y - a.Y) * vy;
    const double s = !(length > 0) || along <= 0 ? 0 : along >= length ? 1 : along / length;
    const double dx = p.X - a.X - s * vx;
    const double dy = p.Y - a.Y - s * vy;
    return dx * dx + dy * dy;
}

// Two segments that do not cross and whose ends all keep farther than gap
// from the other one keep that far apart.
bool SegmentsApart(const TDPoint& a1, const TDPoint& a2, const TDPoint& b1, const TDPoint& b2, double gap) {
    const double g = gap * gap;
    if (!(SquaredDistanceToSegment(a1, b1, b2) > g && SquaredDistanceToSegment(a2, b1, b2) > g &&
          SquaredDistanceToSegment(b1, a1, a2) > g && SquaredDistanceToSegment(b2, a1, a2) > g))
        return false;
    const auto side = [](const TDPoint& p, const TDPoint& q, const TDPoint& r) {
        return (q.X - p.X) * (r.Y - p.Y) - (q.Y - p.Y) * (r.X - p.X) > 0;
    };
    return side(a1, a2, b1) == side(a1, a2, b2) || side(b1, b2, a1) == side(b1, b2, a2);
}

// Items by the rows and the columns of a box that their bounds meet, for
// the rays of a winding number: a band along X (no higher than it is long)
// finds the items of its rows, one along Y those of its columns.
class TRayStrips {
public:
    // The strips of the box that holds all bounds, for the items 0 .. n-1
    // with those bounds.
    void Build(const std::vector<TDRect>& bounds);
    // The items whose bounds may meet band, each once, appended in no set order.
    void Find(const TDRect& band, std::vector<int32_t>& items) const;

private:
    static constexpr int32_t kStrips = 256;
    // The items of each strip: those of strip i from starts[i] to starts[i + 1].
    struct TStrips {
        std::vector<int32_t> Starts;
        std::vector<int32_t> Items;
    };
    static int32_t Strip(double v, double from, double to);
    static void Fill(TStrips& strips, const std::vector<TDRect>& bounds, bool rows, double from, double to);

    TDRect box_{};
    TStrips rows_;
    TStrips columns_;
};

int32_t TRayStrips::Strip(double v, double from, double to) {
    if (!(to > from)) return 0; // a box without height (or width) is one strip
    const double at = std::floor((v - from) / (to - from) * kStrips);
    return at <= 0 ? 0 : at >= kStrips - 1 ? kStrips - 1 : int32_t(at);
}

void TRayStrips::Fill(TStrips& strips, const std::vector<TDRect>& bounds, bool rows, double from, double to) {
    std::vector<int32_t>& starts = strips.Starts;
    starts.assign(kStrips + 1, 0);
    const auto range = [&](const TDRect& b, int32_t& first, int32_t& last) {
        first = Strip(rows ? b.Y1 : b.X1, from, to);
        last = Strip(rows ? b.Y2 : b.X2, from, to);
    };
    int32_t first = 0;
    int32_t last = 0;
    for (const TDRect& b : bounds) {
        range(b, first, last);
        for (int32_t i = first; i <= last; ++i)
            ++starts[size_t(i) + 1];
    }
    for (size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    strips.Items.resize(size_t(starts.back()));
    std::vector<int32_t> next(starts.begin(), starts.end() - 1);
    for (size_t k = 0; k < bounds.size(); ++k) {
        range(bounds[k], first, last);
        for (int32_t i = first; i <= last; ++i)
            strips.Items[size_t(next[size_t(i)]++)] = int32_t(k);
    }
}

void TRayStrips::Build(const std::vector<TDRect>& bounds) {
    rows_.Starts.clear();
    columns_.Starts.clear();
    if (bounds.empty()) return;
    box_ = bounds[0];
    for (const TDRect& b : bounds)
        box_.Union(b);
    Fill(rows_, bounds, true, box_.Y1, box_.Y2);
    Fill(columns_, bounds, false, box_.X1, box_.X2);
}

void TRayStrips::Find(const TDRect& band, std::vector<int32_t>& items) const {
    const bool alongX = band.Y2 - band.Y1 <= band.X2 - band.X1;
    const TStrips& strips = alongX ? rows_ : columns_;
    const double from = alongX ? box_.Y1 : box_.X1;
    const double to = alongX ? box_.Y2 : box_.X2;
    const double low = alongX ? band.Y1 : band.X1;
    const double high = alongX ? band.Y2 : band.X2;
    if (strips.Starts.empty() || high < from || low > to) return;
    const int32_t first = Strip(low, from, to);
    const int32_t last = Strip(high, from, to);
    const size_t start = items.size();
    items.insert(items.end(), strips.Items.begin() + strips.Starts[size_t(first)],
                 strips.Items.begin() + strips.Starts[size_t(last) + 1]);
    if (first != last) {
        std::sort(items.begin() + std::ptrdiff_t(start), items.end());
        items.erase(std::unique(items.begin() + std::ptrdiff_t(start), items.end()), items.end());
    }
}

// The curves' pieces of clean straight rings that lie deep in the band:
// both ends (an arc's chord ends nearer by the arc's height) within the
// distance less the margin of one source edge, so the whole piece is. Every
// point within the distance of the rings is covered by a band piece (or the
// area), so its winding number is on the zone's side outward and off it
// inward: no edge there is in the zone's boundary, and the net needs no
// piece there but to count the winding numbers, which the rays do with the
// pieces left out. A piece left out keeps half the margin from every point
// not that deep, which is many tolerances: no vertex of the zone's boundary
// is cut by it or found at a place it made.
class TDeepPieces final : public TWindingPiecesLeftOut {
public:
    TDeepPieces(const std::vector<TWay>& rings, double d, double t)
        : d_(d), margin_(d * kDeepMargin), gap_(4 * t), usable_(margin_ / 2 > kDeepMarginInTolerances * t) {
        for (const TWay& ring : rings)
            for (const TDArcInfo& e : ring) {
                if (!Geometry::ArcIsStraight(e)) usable_ = false;
                edges_.push_back({e.P1, e.P2, Geometry::RectFromPoints(e.P1, e.P2)});
            }
        if (!usable_ || edges_.empty()) {
            usable_ = false;
            return;
        }
        box_ = {edges_[0].A.X, edges_[0].A.Y, edges_[0].A.X, edges_[0].A.Y};
        for (const TSegment& e : edges_) {
            box_.IncludePoint(e.A);
            box_.IncludePoint(e.B);
        }
        box_.Inflate(d, d);
        if (!std::isfinite(box_.X1) || !std::isfinite(box_.Y1) || !std::isfinite(box_.X2) || !std::isfinite(box_.Y2)) {
            usable_ = false;
            return;
        }
        cell_ = std::max(d, std::max(box_.X2 - box_.X1, box_.Y2 - box_.Y1) / kGridCells);
        columns_ = int32_t((box_.X2 - box_.X1) / cell_) + 1;
        rows_ = int32_t((box_.Y2 - box_.Y1) / cell_) + 1;
        perCell_ = 1 / cell_;
        Fill(edgeCells_, edges_.size(), [&](size_t i) {
            TDRect r = edges_[i].Box;
            r.Inflate(d, d);
            return r;
        });
    }

    bool Usable() const { return usable_; }

    // The edge of the curves lies deep in the band: it is kept here for the
    // rays and left out of the net.
    bool LeaveOut(const Geomet::TDArc& edge) {
        const double height =
            edge.Convexity == 0 ? 0 : std::fabs(edge.Convexity) * Geometry::Distance(edge.P1, edge.P2) / 2;
        const double reach = d_ - margin_ - height;
        if (!(reach > 0) || !Near(edge.P1, edge.P2, reach)) return false;
        pieces_.push_back(Geometry::ArcToEdge(edge));
        bounds_.push_back(Geometry::EdgeBounds(pieces_.back()));
        return true;
    }
    // Once every piece is left out, before the rays.
    void MakeIndex() {
        Fill(pieceCells_, bounds_.size(), [&](size_t i) { return bounds_[i]; });
    }

    bool Inner(const TDPoint& point) const override { return Near(point, point, d_ - margin_ / 2); }

    // Straight pieces and arcs apart when neither crosses the other and
    // every end keeps the gap from the other; an arc by its bounds alone.
    bool Meets(const Geomet::TDArc& arc, const TDRect& bounds) const override {
        TDRect near = bounds;
        near.Inflate(gap_, gap_);
        const bool straight = Geometry::ArcIsStraight(arc);
        const int32_t x1 = Column(near.X1), x2 = Column(near.X2), y2 = Row(near.Y2);
        for (int32_t y = Row(near.Y1); y <= y2; ++y)
            for (int32_t x = x1; x <= x2; ++x) {
                const size_t cell = size_t(y) * size_t(columns_) + size_t(x);
                for (int32_t k = pieceCells_.Starts[cell]; k < pieceCells_.Starts[cell + 1]; ++k) {
                    const size_t i = size_t(pieceCells_.Items[size_t(k)]);
                    const TDRect& b = bounds_[i];
                    if (b.X1 > near.X2 || b.X2 < near.X1 || b.Y1 > near.Y2 || b.Y2 < near.Y1) continue;
                    const TDArcInfo& piece = pieces_[i];
                    if (!straight || !Geometry::ArcIsStraight(piece) ||
                        !SegmentsApart(arc.P1, arc.P2, piece.P1, piece.P2, gap_))
                        return true;
                }
            }
        return false;
    }

    // A few rays look at every piece; the strips are made for more.
    void Find(const TDRect& band, std::vector<const TDArcInfo*>& pieces) const override {
        if (++rays_ <= kRaysWithoutStrips) {
            for (size_t i = 0; i < pieces_.size(); ++i) {
                const TDRect& b = bounds_[i];
                if (!(b.X1 > band.X2 || b.X2 < band.X1 || b.Y1 > band.Y2 || b.Y2 < band.Y1)) pieces.push_back(&pieces_[i]);
            }
            return;
        }
        if (rays_ == kRaysWithoutStrips + 1) strips_.Build(bounds_);
        found_.clear();
        strips_.Find(band, found_);
        for (const int32_t i : found_)
            pieces.push_back(&pieces_[size_t(i)]);
    }

private:
    struct TSegment {
        TDPoint A, B;
        TDRect Box;
    };

    // Truncation is floor here: below zero either way comes to cell 0.
    // Any rounding will do where the lists are filled as they are read: a
    // box's cells then hold every point the box holds.
    int32_t Column(double x) const { return std::clamp(int32_t((x - box_.X1) * perCell_), 0, columns_ - 1); }
    int32_t Row(double y) const { return std::clamp(int32_t((y - box_.Y1) * perCell_), 0, rows_ - 1); }
    // One source edge lies within reach of both points.
    bool Near(const TDPoint& a, const TDPoint& b, double reach) const {
        if (!(a.X >= box_.X1 && a.X <= box_.X2 && a.Y >= box_.Y1 && a.Y <= box_.Y2)) return false;
        const double r = reach * reach;
        const size_t cell = size_t(Row(a.Y)) * size_t(columns_) + size_t(Column(a.X));
        for (int32_t k = edgeCells_.Starts[cell]; k < edgeCells_.Starts[cell + 1]; ++k) {
            const TSegment& e = edges_[size_t(edgeCells_.Items[size_t(k)])];
            // Most edges of the cell keep farther off by their boxes already.
            if (a.X < e.Box.X1 - reach || a.X > e.Box.X2 + reach || a.Y < e.Box.Y1 - reach || a.Y > e.Box.Y2 + reach)
                continue;
            if (SquaredDistanceToSegment(a, e.A, e.B) < r && SquaredDistanceToSegment(b, e.A, e.B) < r) return true;
        }
        return false;
    }

    double d_;
    double margin_;
    double gap_;
    bool usable_;
    std::vector<TSegment> edges_;
    TDRect box_;
    double cell_ = 0;
    double perCell_ = 0;
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    // Items by the cells that their boxes meet, row by row, one cell's after
    // the other's: cell c's from Starts[c] to Starts[c + 1].
    struct TCellLists {
        std::vector<int32_t> Starts;
        std::vector<int32_t> Items;
    };
    template <class TBoxOf> void Fill(TCellLists& lists, size_t count, const TBoxOf& boxOf) const {
        // Counted two places on, so that the second pass, which puts each
        // item at its cell's start one place on and moves that start past
        // it, leaves every start where it belongs.
        lists.Starts.assign(size_t(columns_) * size_t(rows_) + 2, 0);
        const auto each = [&](const auto& take) {
            for (size_t i = 0; i < count; ++i) {
                const TDRect r = boxOf(i);
                const int32_t x1 = Column(r.X1), x2 = Column(r.X2), y2 = Row(r.Y2);
                for (int32_t y = Row(r.Y1); y <= y2; ++y)
                    for (int32_t x = x1; x <= x2; ++x)
                        take(size_t(y) * size_t(columns_) + size_t(x), int32_t(i));
            }
        };
        each([&](size_t cell, int32_t) { ++lists.Starts[cell + 2]; });
        for (size_t c = 1; c < lists.Starts.size(); ++c)
            lists.Starts[c] += lists.Starts[c - 1];
        lists.Items.resize(size_t(lists.Starts.back()));
        each([&](size_t cell, int32_t i) { lists.Items[size_t(lists.Starts[cell + 1]++)] = i; });
        lists.Starts.pop_back();
    }

    // The source edges within the distance of each cell, the pieces in it.
    TCellLists edgeCells_;
    TCellLists pieceCells_;
    std::vector<TDArcInfo> pieces_;
    std::vector<TDRect> bounds_;
    mutable TRayStrips strips_;
    mutable int32_t rays_ = 0;
    mutable std::vector<int32_t> found_;
};

} // namespace

void TAreaOperations::BufferZone(const TContour& source, TContour& result, double distance) {
    TTaskExecution& task = TaskExecution();
    if (task.IsTerminated()) return;
    if (&source == &result) { // the result is written before the source's lines are read
        const auto copy = ComPtr<TContour>(new TContour);
        copy->Assign(&source);
        BufferZone(*copy, result, distance);
        return;
    }
    const TOperationActivity activity(task, kBufferZone);
    const double d = std::fabs(distance);
    const double t = Tolerance();
    if (d <= t) {
        Simplify(source, result);
        return;
    }
    // The area's rings: the source's own where they are clean, else the net's.
    std::vector<TWay> rings;
    if (!CleanSourceRings(source, t, rings)) {
        Simplify(source, result);
        RingsOf(result, t, rings);
    }
    task.Tick();
    if (task.IsTerminated()) return;
    bool linesOrPoints = false;
    for (int32_t i = 0; i < source.GetPartCount() && !linesOrPoints; ++i)
        linesOrPoints = !source.GetPart(i)->Closed();
    // Clean rings alone may leave clean curves, which need no net.
    if (!linesOrPoints) {
        TCleanOffsets offsets(distance > 0, d, t);
        if (offsets.Make(rings)) {
            task.Tick();
            if (task.IsTerminated()) return;
            if (offsets.PiecesApart()) {
                task.Tick();
                if (task.IsTerminated()) return;
                if (offsets.Select(result)) return;
            }
        }
    }

    const auto curves = ComPtr<TContour>(new TContour);
    AddOffsetCurves(rings, source, distance > 0, d, t, *curves);
    task.Tick();
    const int32_t sign = distance > 0 ? 1 : -1;
    // Long curves of rings alone leave their pieces deep in the band out of the net.
    if (!linesOrPoints && EdgeCount(*curves) >= kLeaveOutFrom) {
        auto pieces = std::make_unique<TDeepPieces>(rings, d, t);
        if (pieces->Usable()) {
            TDeepPieces& deep = *pieces;
            auto classificator = std::make_unique<TWindingClassificator>(Net(), sign, std::move(pieces));
            const TWindingClassificator& winding = *classificator;
            RunOperation(
                kBufferZone,
                [&] {
                    Net().AddContour(*curves, [&](const Geomet::TDArc& e) { return !deep.LeaveOut(e); });
                    deep.MakeIndex();
                },
                MakeClassificatorList(std::move(classificator)), result);
            if (!winding.Unsure() || task.IsTerminated()) return;
        }
    }
    RunOperation(
        kBufferZone, [&] { Net().AddContour(*curves); },
        MakeClassificatorList(std::make_unique<TWindingClassificator>(Net(), sign)), result);
}

} // namespace korvo
