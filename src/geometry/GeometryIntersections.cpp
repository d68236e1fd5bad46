// The intersection context of unit Geometry: point-on-edge and ray-crossing
// tests, and the intersection of two edges (segment-segment, segment-arc,
// arc-arc with common pieces), of an edge with a horizontal or vertical line
// or a rectangle, and of two circles. Results are kinds (ik...) with their
// places in the context; the topology net and the overlay rely on the exact
// comparisons and the order of the cases here.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geometry/Geometry.h"
#include "geometry/SegmentTopoNets.h"
#include "platform/Exceptions.h"

namespace korvo::Geometry {
namespace {

constexpr double kFullTurn = 2 * std::numbers::pi;

// These are the kinds whose place is in Point1, with Point2 used as well for ikTwoPoints.
// Stretches and common arcs have their place in Piece1 and are not included.
bool IsPointKind(int32_t kind) {
    return kind == ikPoint || kind == ikTwoPoints || kind == ikTouch;
}

TDArc StraightArc(const TDPoint& a, const TDPoint& b) {
    return DArc(a, b, 0);
}

// Reflection at the diagonal: X and Y exchanged, turning reversed.
TDPoint Mirror(const TDPoint& p) {
    return {p.Y, p.X};
}

TDArc Mirror(const TDArc& a) {
    return {Mirror(a.P1), Mirror(a.P2), -a.Convexity};
}

// Of a point kind, keeps the points that lie on the edge; other kinds pass.
int32_t KeepPointsOn(TEdgeIntersector& context, int32_t kind, const TDArc& edge) {
    switch (kind) {
    case ikPoint:
    case ikTouch:
        return PointOnEdge(context, edge, context.Point1) ? kind : ikNone;
    case ikTwoPoints: {
        const bool on1 = PointOnEdge(context, edge, context.Point1);
        const bool on2 = PointOnEdge(context, edge, context.Point2);
        if (on1 && on2) return ikTwoPoints;
        // A single remaining point has to be in Point1, because that is where callers look for
        // ikPoint.
        if (on2) context.Point1 = context.Point2;
        return on1 || on2 ? ikPoint : ikNone;
    }
    default:
        return kind;
    }
}

// Of Point1 and Point2 the one nearer to p becomes p (Point2 on a tie).
void ReplaceNearer(TEdgeIntersector& context, const TDPoint& p) {
    if (Distance(context.Point1, p) < Distance(context.Point2, p))
        context.Point1 = p;
    else
        context.Point2 = p;
}

// ClassifyRayCrossing, also telling how many of Point1, Point2 it wrote.
TExtIntersectTypes ClassifyRay(TEdgeIntersector& context, const TDArc& a, const TDPoint& p, int32_t& points) {
    const double tol = context.Tolerance;
    // The whole horizontal line through p is intersected first. What lies left of p is dropped
    // afterwards by classOf, so the ray runs from p towards greater X.
    int32_t kind = IntersectHorizontalLine(context, a, p.Y);
    // A horizontal edge both of whose ends lie within the tolerance of the
    // ray's line runs along the ray, as the ends of its neighbours meet it.
    if (kind == ikNone && IsHorizontalEdge(a, tol) && !ArcIsTiny(a, tol) && std::fabs(a.P1.Y - p.Y) <= tol &&
        std::fabs(a.P2.Y - p.Y) <= tol) {
        // IntersectHorizontalLine takes a level edge only within half the tolerance of the line.
        // With tolerance 0.01, an edge at 0.008 above the ray gives ikNone there and becomes a
        // stretch here.
        context.Piece1 = StraightArc(a.P1, a.P2);
        kind = ikStretch;
    }
    // Tells ClassifyUpwardRayCrossing how many points are in mirrored coordinates and must be
    // turned back; the cases below that write Point1 themselves set it to 1.
    points = kind == ikTwoPoints ? 2 : IsPointKind(kind) ? 1 : 0;
    const auto classOf = [&](const TDPoint& q) {
        // The order matters: a place near p is rtContainsPoint even if it is slightly left of p or
        // also an end of the edge. Only then are places behind p dropped, and the ends told apart
        // from inner points.
        if (PointsNear(q, p, tol)) return rtContainsPoint;
        if (q.X < p.X) return rtNone;
        if (PointsNear(q, a.P1, tol)) return rtBeginPoint;
        if (PointsNear(q, a.P2, tol)) return rtEndPoint;
        return rtPoint;
    };
    // A straight edge's end within the tolerance of the ray's line is where
    // the ray meets the edge, for both edges at that vertex: the line's point
    // on a shallow edge can lie farther than the tolerance from the end, or
    // miss the edge.
    if ((kind == ikPoint || kind == ikNone) && !Geometry::ArcIsCurved(a) && !ArcIsTiny(a, tol) &&
        !IsHorizontalEdge(a, tol) && !(kind == ikPoint && PointsNear(context.Point1, p, tol))) {
        for (const auto& [end, type] : {std::pair{a.P1, rtBeginPoint}, std::pair{a.P2, rtEndPoint}}) {
            if (!(std::fabs(end.Y - p.Y) <= tol) || (kind == ikNone && PointsNear(end, p, tol))) continue;
            // An end on the ray's line but behind p settles the whole edge as not crossed, even if
            // the calculated point lies ahead of p. The points count stays as it was, because the
            // line may already have written Point1.
            if (end.X < p.X) return {rtNone};
            context.Point1 = end;
            points = 1;
            return {type};
        }
    }
    switch (kind) {
    case ikPoint:
        return {classOf(context.Point1)};
    case ikTwoPoints: {
        const TExtIntersectType c1 = classOf(context.Point1);
        const TExtIntersectType c2 = classOf(context.Point2);
        // Two plain crossings have a type of their own. If either place is near p or an end, both
        // types are returned instead, so that the caller can treat the vertex or the contact
        // separately.
        if (c1 == rtPoint && c2 == rtPoint) return {rtTwoPoint};
        if (c1 != rtNone && c2 != rtNone) return {c1, c2};
        if (c1 != rtNone) return {c1};
        if (c2 != rtNone) {
            // Only the second place is on the ray, so it moves to Point1, where a single crossing
            // is expected.
            context.Point1 = context.Point2;
            return {c2};
        }
        return {rtNone};
    }
    case ikTouch: {
        const TExtIntersectType c = classOf(context.Point1);
        // Only a touch inside the edge is rtTouchPoint; one at an end, at p or behind p keeps that
        // class.
        return {c == rtPoint ? rtTouchPoint : c};
    }
    case ikStretch: {
        // The edge runs along the ray, so its two ends decide how much of it lies ahead of p. Both
        // ends ahead give the whole edge as rtSegment. With p.X = 3 and an edge from X = 8 to 1,
        // only the begin is ahead: Piece1 runs from 8 to 3, and p is reported as contained.
        const TExtIntersectTypes ends{classOf(a.P1), classOf(a.P2)};
        const bool begins = ends.Contains(rtBeginPoint);
        const bool ends2 = ends.Contains(rtEndPoint);
        if (begins && ends2) return {rtSegment};
        if (begins) {
            context.Piece1 = StraightArc(a.P1, p);
            return {rtContainsPoint, rtSegment};
        }
        if (ends2) {
            context.Piece1 = StraightArc(p, a.P2);
            return {rtContainsPoint, rtSegment};
        }
        if (ends.Contains(rtContainsPoint)) {
            // Here no end lies ahead of p and at least one is near it, so the contact is that end
            // and there is no piece.
            context.Point1 = PointsNear(a.P1, p, tol) ? a.P1 : a.P2;
            points = 1;
            return {rtContainsPoint};
        }
        return {rtNone};
    }
    default:
        return {rtNone};
    }
}

} // namespace

// ---- Point tests ------------------------------------------------------------------

void SetIntersectTolerance(TEdgeIntersector& context, double tol) {
    context.Tolerance = ClampTolerance(tol);
}

bool PointInRectTol(const TEdgeIntersector& context, const TDRect& r, const TDPoint& p) {
    const double tol = context.Tolerance;
    // The rectangle is closed and widened by the tolerance on every side. X1 and Y1 have to be the
    // smaller bounds, as they are not sorted here.
    return r.X1 - tol <= p.X && p.X <= r.X2 + tol && r.Y1 - tol <= p.Y && p.Y <= r.Y2 + tol;
}

// The parameter t runs from 0 at P2 to 1 at P1. For P1 (10, 4), P2 (0, 0) and p (5, 2.3), X is the
// longer axis: t is 0.5, the segment's Y there is 2, and the deviation is 0.3. It is measured
// along an axis, not at right angles to the segment.
bool PointOnSegment(const TEdgeIntersector& context, const TDSegment& s, const TDPoint& p) {
    const double tol = context.Tolerance;
    const double dx = s.P1.X - s.P2.X;
    const double dy = s.P1.Y - s.P2.Y;
    const double px = p.X - s.P2.X;
    const double py = p.Y - s.P2.Y;
    // Parameter along the longer axis, deviation along the shorter one.
    if (std::fabs(dx) <= std::fabs(dy)) {
        // If dy is zero here, dx is zero too and the segment is a point; then only the tests of
        // the ends below can succeed.
        if (dy != 0) {
            const double t = py / dy;
            if (0 <= t && t <= 1 && std::fabs(dx * t - px) <= tol) return true;
        }
    } else {
        const double t = px / dx;
        if (0 <= t && t <= 1 && std::fabs(dy * t - py) <= tol) return true;
    }
    // Accepts points just beyond an end, which the range of t excludes.
    return PointsNear(p, s.P1, tol) || PointsNear(p, s.P2, tol);
}

// Returns 2 on the line, 0 on its left and 1 on its right, looking from P1 to P2 with Y upwards.
// The line is not limited to the segment. For P1 (0, 0), P2 (10, 0) and p (3, 2) the cross product
// is 20, so the result is 0. If both ends are the same point, the infinite deviation rules out 2
// and the zero product gives 1.
int32_t SideOfLine(const TEdgeIntersector& context, const TDSegment& s, const TDPoint& p) {
    const double dx = s.P1.X - s.P2.X;
    const double dy = s.P1.Y - s.P2.Y;
    const double px = p.X - s.P2.X;
    const double py = p.Y - s.P2.Y;
    double deviation;
    if (std::fabs(dx) <= std::fabs(dy))
        deviation = dy != 0 ? std::fabs(dx * py / dy - px) : std::numeric_limits<double>::infinity();
    else
        deviation = std::fabs(dy * px / dx - py);
    if (deviation <= context.Tolerance) return 2;
    const double cross = (s.P2.X - s.P1.X) * (p.Y - s.P1.Y) - (s.P2.Y - s.P1.Y) * (p.X - s.P1.X);
    return cross > 0 ? 0 : 1;
}

// Returns 2 within the tolerance of the circle, otherwise 0 inside and 1 outside. The tolerance
// test comes first, so 0 and 1 mean clearly off the circle.
int32_t CircleSide(const TEdgeIntersector& context, const TDCircle& c, const TDPoint& p) {
    const double d = Distance(p, c.Center);
    if (std::fabs(d - c.Radius) <= context.Tolerance) return 2;
    return d >= c.Radius ? 1 : 0;
}

bool OnCircle(const TEdgeIntersector& context, const TDCircle& c, const TDPoint& p) {
    return std::fabs(Distance(p, c.Center) - c.Radius) <= context.Tolerance;
}

bool AngleWithinArcSweep(const TEdgeIntersector& context, const TDCircle& c, const TDPoint& start,
                         const TDPoint& p, double sweep) {
    // A zero sweep covers no range of angles, so callers have to handle straight edges before they
    // come here.
    if (sweep == 0) throw Exception("arc: delta = 0");
    const double s = PolarAngle(c.Center, start);
    const double q = PolarAngle(c.Center, p);
    // A negative sweep is turned into the same range with ascending bounds, then lifted by a full
    // turn if it starts below zero. A start angle of 1 with sweep -2 gives -1 to 1, which becomes
    // about 5.28 to 7.28.
    double lo = sweep > 0 ? s : s + sweep;
    double hi = sweep > 0 ? s + sweep : s;
    if (lo < 0) {
        lo += kFullTurn;
        hi += kFullTurn;
    }
    const double h = context.Tolerance / c.Radius; // the tolerance as an angle
    // A range that ends before the full turn is compared directly. Otherwise it passes angle zero,
    // and q may lie in its second part: from 6.0 to 7.0, a q of 0.5 counts as about 6.78 and is
    // inside, while 1.0 counts as 7.28 and is outside.
    if (hi < kFullTurn - h) return lo - h <= q && q <= hi + h;
    return q >= lo - h || q + kFullTurn <= hi + h;
}

// Apart from closeness to an end, this tests only the angle, not the distance from the circle.
// Callers need to know already that p is on the circle, or test it with OnCircle.
bool PointInArcSweep(const TEdgeIntersector& context, const TDArcInfo& info, const TDPoint& p) {
    return AngleWithinArcSweep(context, ArcInfoCircle(info), info.P1, p, info.Sweep) ||
           PointsNear(p, info.P1, context.Tolerance) || PointsNear(p, info.P2, context.Tolerance);
}

bool PointOnEdge(const TEdgeIntersector& context, const TDArc& arc, const TDPoint& p) {
    // A tiny edge counts as its first point. This must be tested first, so that no centre or
    // parameter is calculated from an edge without a usable direction.
    if (ArcIsTiny(arc, context.Tolerance)) return PointsNear(p, arc.P1, context.Tolerance);
    if (Geometry::ArcIsStraight(arc)) return PointOnSegment(context, ArcChord(arc), p);
    TDCircle circle;
    double sweep = 0;
    CalcArcCenter(arc, circle.Center, circle.Radius, sweep);
    // Near either end the point is on the arc, as on a segment.
    return CircleSide(context, circle, p) == 2 &&
           (AngleWithinArcSweep(context, circle, arc.P1, p, sweep) || PointsNear(p, arc.P1, context.Tolerance) ||
            PointsNear(p, arc.P2, context.Tolerance));
}

// Follows the same cases as PointOnEdge, but takes circle and sweep from info instead of
// calculating them from the arc.
bool PointOnEdgeInfo(const TEdgeIntersector& context, const TDArcInfo& info, const TDPoint& p) {
    if (ArcIsTiny(info, context.Tolerance)) return PointsNear(p, info.P1, context.Tolerance);
    if (Geometry::ArcIsStraight(info)) return PointOnSegment(context, ArcChord(info), p);
    return OnCircle(context, ArcInfoCircle(info), p) && PointInArcSweep(context, info, p);
}

// ---- Intervals on a line ------------------------------------------------------------

int32_t OverlapIntervals(double aStart, double aEnd, double bMin, double bMax, double tol, double& start,
                         double& end) {
    // A range no longer than the tolerance is treated as a point, which gives the three cases
    // below. For a point or stretch start is written, but end only for a stretch, so callers must
    // not read end for ikPoint.
    const bool aLong = aEnd - aStart > tol;
    const bool bLong = bMax - bMin > tol;
    if (aLong && bLong) {
        // The second range begins before the first, so its end decides. For 0 to 10 and -5 to 4
        // the common stretch is 0 to 4; if the second ended at 0, only the point 0 would be left.
        if (bMin < aStart - tol) {
            if (bMax < aStart - tol) return ikNone;
            start = aStart;
            if (bMax <= aStart + tol) return ikPoint;
            // An end within the tolerance of aEnd becomes aEnd itself: with tolerance 0.1, a bMax
            // of 9.95 against 10 gives 10.
            end = bMax < aEnd - tol ? bMax : aEnd;
            return ikStretch;
        }
        // The second range begins at the start of the first or inside it. The first condition is
        // needed for ranges hardly longer than the tolerance, where a bMin at aStart can also be
        // within the tolerance of aEnd.
        if (bMin <= aStart + tol || bMin < aEnd - tol) {
            start = bMin <= aStart + tol ? aStart : bMin;
            end = aEnd <= bMax ? aEnd : bMax;
            return ikStretch;
        }
        if (bMin > aEnd + tol) return ikNone;
        start = aEnd;
        return ikPoint;
    }
    if (aLong) {
        const auto inA = [&](double v) { return aStart - tol <= v && v <= aEnd + tol; };
        if (!inA(bMin) && !inA(bMax)) return ikNone;
        // The short range is represented by bMin, even if only bMax lies within the tolerance of
        // the long one.
        start = bMin;
        return ikPoint;
    }
    const auto inB = [&](double v) { return bMin - tol <= v && v <= bMax + tol; };
    if (!inB(aStart) && !inB(aEnd)) return ikNone;
    start = aStart;
    return ikPoint;
}

// ---- Segments -------------------------------------------------------------------------

bool StraightRightAngleAtCommonEnd(const TDArc& a, const TDArc& b, double tol) {
    if (!Geometry::ArcIsStraight(a) || !Geometry::ArcIsStraight(b)) return false;
    // The tests for level and upright edges and for the common end are exact. An edge that is off
    // by the least amount gives false, so true is a strict statement and false tells nothing about
    // how the edges meet.
    const bool aLevel = a.P1.Y == a.P2.Y && b.P1.X == b.P2.X;
    if (!aLevel && !(a.P1.X == a.P2.X && b.P1.Y == b.P2.Y)) return false;
    if (!PointsEqual(a.P1, b.P1) && !PointsEqual(a.P1, b.P2) && !PointsEqual(a.P2, b.P1) &&
        !PointsEqual(a.P2, b.P2))
        return false;
    const double size =
        std::max({std::fabs(a.P1.X), std::fabs(a.P1.Y), std::fabs(a.P2.X), std::fabs(a.P2.Y),
                  std::fabs(b.P1.X), std::fabs(b.P1.Y), std::fabs(b.P2.X), std::fabs(b.P2.Y)});
    // Both legs must be clearly longer than the tolerance. The second term grows with the
    // coordinates, to stay above their rounding: tolerance 0.001 and a largest coordinate of 1000
    // give a margin of about 0.004001.
    const double margin = 4 * tol + 1e-9 * (1 + size);
    const double aLength = aLevel ? a.P2.X - a.P1.X : a.P2.Y - a.P1.Y;
    const double bLength = aLevel ? b.P2.Y - b.P1.Y : b.P2.X - b.P1.X;
    return std::fabs(aLength) > margin && std::fabs(bLength) > margin;
}

// Works in a frame with its origin at s.P1 and its X axis along s, so s must have a length;
// IntersectSegmentsWithShort deals with the short ones. The carrying lines are compared first, and
// only then is the result limited to the segments.
int32_t IntersectSegments(TEdgeIntersector& context, const TDSegment& s, const TDSegment& t) {
    const double tol = context.Tolerance;
    TCoordSys frame;
    frame.Init(s.P1, s.P2);
    int32_t kind;
    if (SideOfLine(context, s, t.P1) == 2 && SideOfLine(context, s, t.P2) == 2) {
        context.Line = s;
        kind = ikSameLine;
    } else {
        const TDPoint l1 = frame.GlobalToLocal(t.P1);
        const TDPoint l2 = frame.GlobalToLocal(t.P2);
        // The lines count as parallel when both ends of t are equally far from s within the
        // tolerance. This also keeps the division below away from zero.
        if (std::fabs(l2.Y - l1.Y) <= tol) {
            kind = ikNone; // parallel
        } else {
            // The place where t passes local Y = 0. For t from (2, -1) to (6, 3) in the frame, X
            // is 2 + 1 * 4 / 4 = 3.
            context.Point1 = frame.LocalToGlobal({l1.X - l1.Y * (l2.X - l1.X) / (l2.Y - l1.Y), 0});
            kind = ikPoint;
        }
    }
    // Found says that the carrying lines meet in a point. It is set before the test against the
    // segments, so ikNone can be returned with Found true; IntersectEdges then still tries the
    // ends of the edges.
    context.Found = IsPointKind(kind);

    if (kind == ikSameLine) {
        double tMin = frame.LocalX(t.P1);
        double tMax = frame.LocalX(t.P2);
        TDPoint atMin = t.P1;
        TDPoint atMax = t.P2;
        // Values and points are swapped together, since snap returns the point that belongs to a
        // value.
        if (tMax < tMin) {
            std::swap(tMin, tMax);
            std::swap(atMin, atMax);
        }
        const double len = frame.LocalX(s.P2);
        // The actual end point whose value is nearest to v, the earlier on a tie.
        const auto snap = [&](double v) {
            const struct {
                const TDPoint& point;
                double value;
            } ends[] = {{s.P1, 0}, {s.P2, len}, {atMin, tMin}, {atMax, tMax}};
            size_t best = 0;
            for (size_t i = 1; i < 4; ++i)
                if (std::fabs(ends[i].value - v) < std::fabs(ends[best].value - v)) best = i;
            return ends[best].point;
        };
        double start = 0;
        double end = 0;
        // For s of length 10 and t from 4 to 15 the stretch is 4 to 10. Snap turns these values
        // into the lower end of t and s.P2, so the results are input points without rounding from
        // the frame.
        kind = OverlapIntervals(0, len, tMin, tMax, tol, start, end);
        if (kind != ikNone) context.Point1 = snap(start);
        if (kind == ikStretch) {
            context.Point2 = snap(end);
            context.Piece1 = StraightArc(context.Point1, context.Point2);
        }
        return kind;
    }
    if (kind == ikPoint &&
        !(PointOnSegment(context, s, context.Point1) && PointOnSegment(context, t, context.Point1)))
        return ikNone;
    return kind;
}

int32_t IntersectSegmentsWithShort(TEdgeIntersector& context, const TDSegment& s, const TDSegment& t) {
    // A short segment gives no reliable direction for the frame of IntersectSegments, so it is
    // reduced to its first point and tested against the other segment.
    const bool sShort = SegmentIsShort(s, context.Tolerance);
    const bool tShort = SegmentIsShort(t, context.Tolerance);
    if (!sShort && !tShort) return IntersectSegments(context, s, t);
    bool meet;
    TDPoint p;
    if (sShort && tShort) {
        p = s.P1;
        meet = PointsEqual(s.P1, t.P1);
    } else if (sShort) {
        p = s.P1;
        meet = PointOnSegment(context, t, p);
    } else {
        p = t.P1;
        meet = PointOnSegment(context, s, p);
    }
    if (!meet) return ikNone;
    context.Point1 = p;
    return ikPoint;
}

// ---- Segments and circles ----------------------------------------------------------------

int32_t IntersectLineCircle(TEdgeIntersector& context, const TDSegment& s, const TDCircle& c) {
    // Intersects the endless line through s, not the segment; callers limit the points themselves.
    // A segment without length and a small circle are handled first, as points.
    const double tol = context.Tolerance;
    if (SegmentIsPoint(s)) {
        if (CircleSide(context, c, s.P1) != 2) return ikNone;
        context.Point1 = s.P1;
        return ikPoint;
    }
    if (CircleIsSmall(c, tol)) {
        if (SideOfLine(context, s, c.Center) != 2) return ikNone;
        context.Point1 = c.Center;
        return ikPoint;
    }
    TCoordSys frame;
    frame.Init(s.P1, s.P2);
    const TDPoint centre = frame.GlobalToLocal(c.Center);
    const double e = centre.X;
    const double b = std::fabs(centre.Y);
    if (b - c.Radius > tol) return ikNone; // the line passes farther than the tolerance
    if (b < c.Radius) {
        // Half the chord, by Pythagoras: radius 5 and distance 3 give 4, so the points lie 4 on
        // each side of the centre's foot on the line. Point1 is the one further along the
        // direction of s.
        const double h = std::sqrt(std::max(c.Radius * c.Radius - b * b, 0.0));
        if (2 * h > tol) {
            context.Point1 = frame.LocalToGlobal({e + h, 0});
            context.Point2 = frame.LocalToGlobal({e - h, 0});
            return ikTwoPoints;
        }
    }
    // A touch is reported at the foot of the centre, both for a line passing just outside the
    // circle and for a chord no longer than the tolerance.
    context.Point1 = frame.LocalToGlobal({e, 0});
    return ikTouch;
}

int32_t IntersectSegmentCircle(TEdgeIntersector& context, const TDSegment& s, const TDCircle& c) {
    const int32_t kind = IntersectLineCircle(context, s, c);
    // Found keeps the answer for the endless line, while the returned kind is limited to the
    // segment.
    context.Found = IsPointKind(kind);
    return context.Found ? KeepPointsOn(context, kind, StraightArc(s.P1, s.P2)) : ikNone;
}

int32_t IntersectSegmentArc(TEdgeIntersector& context, const TDSegment& s, const TDArc& a) {
    if (Geometry::ArcIsStraight(a)) return IntersectSegmentsWithShort(context, s, ArcChord(a));
    // The points are limited twice, first to the segment and then to the arc. Two points can so
    // become one, which KeepPointsOn puts in Point1.
    return KeepPointsOn(context, IntersectSegmentCircle(context, s, ArcCircle(a)), a);
}

// ---- Circles and arcs ------------------------------------------------------------------------

int32_t IntersectCircles(TEdgeIntersector& context, const TDCircle& a, const TDCircle& b) {
    const double tol = context.Tolerance;
    if (CirclesCoincide(a, b, tol)) {
        context.Circle = a;
        return ikSameCircle;
    }
    // Circles with a common centre but different radii do not meet. Leaving here also avoids the
    // division by d, which would be near zero.
    if (PointsNear(a.Center, b.Center, tol)) return ikNone;
    const double d = Distance(a.Center, b.Center);
    TCoordSys frame;
    frame.Init(a.Center, b.Center);
    // The distance from a's centre, along the line of the centres, to the chord both circles
    // share. Radii 5 and 5 at distance 6 give x = 36 / 12 = 3 and h = 4.
    const double x = (a.Radius * a.Radius + d * d - b.Radius * b.Radius) / (2 * d);
    // Circles within the tolerance of touching, from outside or from inside, skip this block and
    // give a touch, even if they miss each other slightly or overlap slightly.
    if (std::fabs(d - a.Radius - b.Radius) > tol && std::fabs(d - std::fabs(a.Radius - b.Radius)) > tol) {
        // Apart, or one inside the other, by more than the tolerance.
        if (d > a.Radius + b.Radius || d < std::fabs(a.Radius - b.Radius)) return ikNone;
        const double h = std::sqrt(std::max(a.Radius * a.Radius - x * x, 0.0));
        if (2 * h > tol) {
            context.Point1 = frame.LocalToGlobal({x, h});
            context.Point2 = frame.LocalToGlobal({x, -h});
            return ikTwoPoints;
        }
    }
    context.Point1 = frame.LocalToGlobal({x, 0});
    return ikTouch;
}

int32_t IntersectEdgesWithDegenerate(TEdgeIntersector& context, const TDCircle& a, const TDCircle& b) {
    // A circle counts as a point when its diameter is at most half the tolerance. Two such points
    // meet within that same half, but a point meets a real circle within the whole tolerance, by
    // CircleSide.
    const double half = context.Tolerance / 2;
    const bool aPoint = 2 * a.Radius <= half;
    const bool bPoint = 2 * b.Radius <= half;
    bool meet;
    TDPoint p;
    if (aPoint && bPoint) {
        p = MidPoint(a.Center, b.Center);
        meet = PointsNear(a.Center, b.Center, half);
    } else if (aPoint) {
        p = a.Center;
        meet = CircleSide(context, b, p) == 2;
    } else if (bPoint) {
        p = b.Center;
        meet = CircleSide(context, a, p) == 2;
    } else {
        return IntersectCircles(context, a, b);
    }
    if (!meet) return ikNone;
    context.Point1 = p;
    return ikPoint;
}

// Note the order: the sweep of ib comes before the sweep of ia. Both are doubles, so exchanging
// them compiles but assigns each direction to the wrong arc.
int32_t CommonArcs(TEdgeIntersector& context, const TDArcInfo& ia, const TDArcInfo& ib,
                   const TDCircle& circle, double sweepB, double sweepA) {
    // The net works on angles, so the tolerance is divided by the radius to become an angle as
    // well.
    TSegmentTopoNet net(context.Tolerance / circle.Radius, 0, kFullTurn);
    // The counter-clockwise angle range each arc covers.
    const auto add = [&](const TDArcInfo& info, double sweep) {
        const double s = PolarAngle(circle.Center, info.P1);
        const double e = PolarAngle(circle.Center, info.P2);
        if (sweep >= 0)
            net.AddSegment(e, s);
        else
            net.AddSegment(s, e);
    };
    add(ia, sweepA);
    add(ib, sweepB);
    TIntervalBuilder builder(net);
    builder.Build(2);
    const TDoubleArray& points = builder.Points();
    const TIntervalList& ranges = builder.Ranges();
    const int32_t pointCount = points.GetCount();
    const int32_t rangeCount = ranges.Count();
    // The context has room for two points and two pieces. Two arcs of one circle can share two
    // pieces: 0 to 270 degrees and 180 to 450 degrees have both 180 to 270 and 0 to 90 in common.
    if (pointCount > 0) context.Point1 = PointOnCircle(circle, points.GetItem(0));
    if (pointCount > 1) context.Point2 = PointOnCircle(circle, points.GetItem(1));
    const auto piece = [&](int32_t i) {
        return ArcOfCircle(circle, double(ranges.GetItem(i).Start), double(ranges.GetItem(i).End), false);
    };
    if (rangeCount > 0) context.Piece1 = piece(0);
    if (rangeCount > 1) context.Piece2 = piece(1);
    // Pieces together with points have a kind of their own, which must be tested before the kinds
    // for pieces alone. It does not tell how many of each were found.
    if (rangeCount > 0 && pointCount > 0) return ikArcsAndPoints;
    if (rangeCount > 1) return ikTwoArcs;
    if (rangeCount == 1) return ikArc;
    return pointCount >= 2 ? ikTwoPoints : pointCount == 1 ? ikPoint : ikNone;
}

int32_t IntersectArcs(TEdgeIntersector& context, const TDArc& a, const TDArc& b) {
    const double tol = context.Tolerance;
    const TDArcInfo ia = ArcToEdge(a);
    const TDArcInfo ib = ArcToEdge(b);
    const TDCircle ca = ArcInfoCircle(ia);
    const TDCircle cb = ArcInfoCircle(ib);
    int32_t kind = IntersectCircles(context, ca, cb);
    // A second chance for arcs on nearly the same circle. Flat arcs can lie on each other while
    // their calculated centres differ by more than the tolerance, so both ends and the middle of b
    // are tested against a's circle instead.
    if (kind != ikSameCircle && Distance(ca.Center, cb.Center) <= tol + std::min(ca.Radius, cb.Radius) &&
        OnCircle(context, ca, b.P1) && OnCircle(context, ca, b.P2) &&
        OnCircle(context, ca, ArcMidPoint(ib, tol)))
        kind = ikSameCircle;
    // Set before the sweeps are tested, as in IntersectSegments: Found is about the circles, the
    // result about the arcs.
    context.Found = IsPointKind(kind);
    const auto inBoth = [&](const TDPoint& p) {
        return PointInArcSweep(context, ia, p) && PointInArcSweep(context, ib, p);
    };
    switch (kind) {
    case ikSameCircle: {
        // The mean of both circles is used, so that the common pieces do not depend on which arc
        // comes first.
        const TDCircle common{MidPoint(ca.Center, cb.Center), (ca.Radius + cb.Radius) / 2};
        return CommonArcs(context, ia, ib, common, ib.Sweep, ia.Sweep);
    }
    case ikTouch: {
        // The calculated touch can lie just outside a sweep although the arcs meet at an end. The
        // ends are therefore tried next, those of b first, and the first one on the other arc is
        // taken.
        if (inBoth(context.Point1)) return ikTouch;
        // An end point of one arc lying on the other.
        const struct {
            const TDPoint& point;
            const TDArcInfo& info;
            const TDCircle& circle;
        } ends[] = {{b.P1, ia, ca}, {b.P2, ia, ca}, {a.P1, ib, cb}, {a.P2, ib, cb}};
        for (const auto& end : ends)
            if (PointInArcSweep(context, end.info, end.point) && OnCircle(context, end.circle, end.point)) {
                context.Point1 = end.point;
                return ikTouch;
            }
        return ikNone;
    }
    case ikTwoPoints: {
        const bool in1 = inBoth(context.Point1);
        const bool in2 = inBoth(context.Point2);
        if (in1 && in2) return ikTwoPoints;
        if (in2) context.Point1 = context.Point2;
        return in1 || in2 ? ikPoint : ikNone;
    }
    default:
        return ikNone;
    }
}

// ---- Two edges ---------------------------------------------------------------------------

int32_t IntersectEdges(TEdgeIntersector& context, const TDArc& a, const TDArc& b) {
    const double tol = context.Tolerance;
    // Cleared at the start because the returns for tiny edges do not set it, and a value from an
    // earlier call would remain.
    context.Found = false;

    // Negligible edges meet as points.
    const bool aTiny = ArcIsTiny(a, tol);
    const bool bTiny = ArcIsTiny(b, tol);
    if (aTiny || bTiny) {
        const TDPoint p = aTiny ? a.P1 : b.P1;
        const bool meet = aTiny && bTiny ? PointsEqual(a.P1, b.P2)
                          : aTiny        ? PointOnEdge(context, b, a.P1)
                                         : PointOnEdge(context, a, b.P1);
        if (!meet) return ikNone;
        context.Point1 = p;
        return ikPoint;
    }

    const bool aStraight = Geometry::ArcIsStraight(a);
    const bool bStraight = Geometry::ArcIsStraight(b);
    int32_t kind;
    if (aStraight && bStraight)
        kind = IntersectSegments(context, ArcChord(a), ArcChord(b));
    else if (aStraight)
        kind = IntersectSegmentArc(context, ArcChord(a), b);
    else if (bStraight)
        kind = IntersectSegmentArc(context, ArcChord(b), a);
    else
        kind = IntersectArcs(context, a, b);
    // Stretches, common arcs and clear misses are final. A miss with Found true goes on, since the
    // carrying lines or circles do meet and an end may still lie on the other edge.
    if (!IsPointKind(kind) && !context.Found) return kind;

    // Snap to the ends of a that are near an end of b.
    TDPoint common[2];
    // Only ends of a are collected, so there are at most two, and the reported place is exactly an
    // end of a where the edges share a vertex.
    int32_t g = 0;
    for (const TDPoint& end : {a.P1, a.P2})
        if (PointsNear(end, b.P1, tol) || PointsNear(end, b.P2, tol)) common[g++] = end;
    if (g >= 1) {
        // The kind is not changed by snapping: a single point takes the first common end, even if
        // there are two. With two points and one common end, only the nearer point is replaced and
        // the other crossing stays.
        if (kind == ikPoint || kind == ikTouch) {
            context.Point1 = common[0];
        } else if (g == 2) {
            context.Point1 = common[0];
            context.Point2 = common[1];
        } else {
            ReplaceNearer(context, common[0]);
        }
        return kind;
    }
    if (!context.Found) return kind;

    // Snap to the ends that lie on the other edge.
    const bool b1OnA = PointOnEdge(context, a, b.P1);
    const bool b2OnA = PointOnEdge(context, a, b.P2);
    const bool a1OnB = PointOnEdge(context, b, a.P1);
    const bool a2OnB = PointOnEdge(context, b, a.P2);
    TDPoint found[2];
    int32_t n = 0;
    if (b1OnA || b2OnA) {
        // At most two ends are collected, with those of b before those of a. Ends of a are added
        // only while there is room, so found cannot overflow.
        found[n++] = b1OnA ? b.P1 : b.P2;
        if (b1OnA && b2OnA)
            found[n++] = b.P2;
        else if (a1OnB)
            found[n++] = a.P1;
        else if (a2OnB)
            found[n++] = a.P2;
    } else {
        if (a1OnB) found[n++] = a.P1;
        if (a2OnB) found[n++] = a.P2;
    }
    // Two ends on the other edge are two meeting places, whatever kind was calculated. They are
    // not one shared vertex counted twice, as an end of a near an end of b has already returned
    // above.
    if (n == 2) {
        context.Point1 = found[0];
        context.Point2 = found[1];
        return ikTwoPoints;
    }
    // For a T-shaped joint, where only b.P1 lies on a, the calculated point is replaced by b.P1
    // itself.
    if (n == 1) {
        if (kind == ikPoint || kind == ikTouch)
            context.Point1 = found[0];
        else if (kind == ikTwoPoints)
            ReplaceNearer(context, found[0]);
    }
    return kind;
}

// The path IntersectEdges takes for such edges, up to the arc's sweep test:
//  - No end is near the other end of its own edge, so neither edge is tiny
//    and the kind is KeepPointsOn(IntersectSegmentCircle(straight, circle), arc).
//  - IntersectSegmentCircle gives none, a point, a touch or two points;
//    KeepPointsOn keeps or drops a point kind's points, so from any kind but
//    two points it gives none, a point or a touch.
//  - Exactly one end of a is near an end of b, so IntersectEdges puts a
//    point or touch on that end of a, and passes none on.
// Only two points on the segment need the sweep test. IntersectSegmentCircle
// gives two points when the line does and PointOnEdge holds for both on the
// segment, which is PointOnSegment as the segment is not tiny.
bool StraightAndArcMeetOnlyAtJoint(TEdgeIntersector& context, const TDArc& a, const TDArc& b) {
    const bool aStraight = Geometry::ArcIsStraight(a);
    if (aStraight == Geometry::ArcIsStraight(b)) return false;
    const double tol = context.Tolerance;
    const int32_t near = int32_t(PointsNear(a.P1, b.P1, tol)) + int32_t(PointsNear(a.P1, b.P2, tol)) +
                         int32_t(PointsNear(a.P2, b.P1, tol)) + int32_t(PointsNear(a.P2, b.P2, tol));
    // Exactly one of the four pairs of ends may be near, and neither edge may be closed or tiny.
    // Otherwise the reasoning above does not hold, and false sends the caller to the full test.
    if (near != 1 || PointsNear(a.P1, a.P2, tol) || PointsNear(b.P1, b.P2, tol)) return false;
    const TDSegment s = ArcChord(aStraight ? a : b);
    // True is certain, but false only means undecided, as the arc's sweep is not tested. Point1
    // and Point2 are overwritten on the way and are no result for the caller.
    return IntersectLineCircle(context, s, ArcCircle(aStraight ? b : a)) != ikTwoPoints ||
           !PointOnSegment(context, s, context.Point1) || !PointOnSegment(context, s, context.Point2);
}

// ---- Lines, rays and rectangles -------------------------------------------------------------

int32_t IntersectHorizontalLine(TEdgeIntersector& context, const TDArc& a, double y) {
    const double tol = context.Tolerance;
    if (ArcIsTiny(a, tol)) {
        // Tiny and level edges are taken only within half the tolerance of the line: with 0.01, a
        // distance of 0.004 meets it and 0.006 does not.
        if (!(std::fabs(a.P1.Y - y) <= tol / 2)) return ikNone;
        context.Point1 = a.P1;
        return ikPoint;
    }
    if (Geometry::ArcIsCurved(a)) {
        TDPoint center;
        double r = 0;
        double sweep = 0;
        CalcArcCenter(a, center, r, sweep);
        const double e = std::fabs(center.Y - y);
        // Near a tangent the block is skipped and the line touches at the centre's X. Inside it
        // the root is of a positive number, since e is then smaller than r by more than the
        // tolerance. Radius 5 and distance 3 give points 4 to the right and left of the centre,
        // the right one in Point1.
        if (std::fabs(e - r) > tol) {
            if (e > r) return ikNone;
            const double h = std::sqrt(r * r - e * e);
            if (2 * h > tol) {
                context.Point1 = {center.X + h, y};
                context.Point2 = {center.X - h, y};
                return KeepPointsOn(context, ikTwoPoints, a);
            }
        }
        context.Point1 = {center.X, y};
        return KeepPointsOn(context, ikTouch, a);
    }
    // Level edges must be sorted out before the division below, whose divisor is the difference of
    // the ends' Y.
    if (IsHorizontalEdge(a, tol)) {
        if (!(std::fabs(a.P1.Y - y) <= tol / 2)) return ikNone;
        context.Piece1 = StraightArc(a.P1, a.P2);
        return ikStretch;
    }
    // Interpolates X at height y: from (0, 0) to (10, 5) with y = 2 it is 10 * 2 / 5 = 4. The
    // rectangle test then drops points beyond the ends, with the tolerance allowed.
    const TDPoint p{a.P1.X + (a.P2.X - a.P1.X) * (y - a.P1.Y) / (a.P2.Y - a.P1.Y), y};
    if (!PointInRectTol(context, RectFromPoints(a.P1, a.P2), p)) return ikNone;
    context.Point1 = p;
    return ikPoint;
}

int32_t IntersectVerticalLine(TEdgeIntersector& context, const TDArc& a, double x) {
    // Exchanging X and Y turns the vertical line into a horizontal one, so both directions follow
    // the same rules. The results are in mirrored coordinates and have to be exchanged back below.
    const int32_t kind = IntersectHorizontalLine(context, Mirror(a), x);
    if (kind == ikStretch) {
        context.Piece1 = StraightArc(Mirror(context.Piece1.P1), Mirror(context.Piece1.P2));
    } else if (IsPointKind(kind)) {
        context.Point1 = Mirror(context.Point1);
        if (kind == ikTwoPoints) context.Point2 = Mirror(context.Point2);
    }
    return kind;
}

TExtIntersectTypes ClassifyRayCrossing(TEdgeIntersector& context, const TDArc& a, const TDPoint& p) {
    int32_t points = 0;
    return ClassifyRay(context, a, p, points);
}

TExtIntersectTypes ClassifyUpwardRayCrossing(TEdgeIntersector& context, const TDArc& a, const TDPoint& p) {
    int32_t points = 0;
    // Upwards becomes towards greater X in the mirror, so the same classification serves. The ends
    // keep their places in the arc, and rtBeginPoint and rtEndPoint need no change.
    const TExtIntersectTypes result = ClassifyRay(context, Mirror(a), Mirror(p), points);
    // Back from the mirror: every point the classification wrote, and the piece.
    if (points >= 1) context.Point1 = Mirror(context.Point1);
    if (points >= 2) context.Point2 = Mirror(context.Point2);
    // Piece1 is turned back only with rtSegment, so it may be read only for that type.
    if (result.Contains(rtSegment)) context.Piece1 = Mirror(context.Piece1);
    return result;
}

bool EdgeMeetsRect(TEdgeIntersector& context, const TDArc& a, const TDRect& r) {
    context.Piece1 = TDArc();
    const struct {
        bool vertical;
        double at;
        double lo;
        double hi;
    } sides[] = {{true, r.X1, r.Y1, r.Y2},
                 {true, r.X2, r.Y1, r.Y2},
                 {false, r.Y1, r.X1, r.X2},
                 {false, r.Y2, r.X1, r.X2}};
    for (const auto& side : sides) {
        const int32_t kind = side.vertical ? IntersectVerticalLine(context, a, side.at)
                                           : IntersectHorizontalLine(context, a, side.at);
        bool met = false;
        if (kind == ikPoint || kind == ikTouch) {
            // The line tests take the side as endless, so a meeting place counts only if it is
            // also within the rectangle.
            met = PointInRectTol(context, r, context.Point1);
        } else if (kind == ikTwoPoints) {
            met = PointInRectTol(context, r, context.Point1) || PointInRectTol(context, r, context.Point2);
        } else if (kind == ikStretch) {
            // A stretch lies along the side, so its extent is compared with that of the side. The
            // piece refers to the context and is valid only until the next side is tested.
            const TDArc& piece = context.Piece1;
            double start = 0;
            double end = 0;
            met = OverlapIntervals(side.vertical ? piece.P1.Y : piece.P1.X,
                                   side.vertical ? piece.P2.Y : piece.P2.X, std::min(side.lo, side.hi),
                                   std::max(side.lo, side.hi), context.Tolerance, start, end) != ikNone;
        }
        if (met) return true;
    }
    // No side was met, so the edge is entirely inside or entirely outside, and one end is enough
    // to decide.
    return PointInRectTol(context, r, a.P1);
}

} // namespace korvo::Geometry
