// The crook transform: the path and its items, the zones that cut picture
// lines at the path's ends and joints, and the bending of contours.
#include "render/CrookTransforms.h"

#include <algorithm>
#include <cmath>

#include "platform/Lists.h"

namespace korvo {

using ContoursAndComplex::TContour;
using ContoursAndComplex::TContourSegmentEnum;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Lines crossing a ray are told apart from parallel ones by this much, and
// crossings are looked for within the line's box grown by this much.
constexpr double kCrookCrossingTolerance = 1e-9;

// Where the ray from j in direction (dX, dY) crosses line, at a ray
// parameter of at least 0.
bool CrossCrookRay(const TPicLine& line, const TDPoint& j, double dX, double dY, TDPoint& crossing) {
    const TDPoint d = Geomet::DPointSub(line.P2, line.P1);
    // With w = P1 - j, s is the cross product of w and d over that of the ray and d. For j = (1,
    // 0), an upward ray (0, 1) and a line from (0, 2) to (4, 0), this gives -6 / -4 = 1.5 and the
    // crossing (1, 1.5). A line of no length has a zero denominator and counts as parallel.
    const double denominator = d.Y * dX - d.X * dY;
    if (std::abs(denominator) < kCrookCrossingTolerance) return false;
    const TDPoint w = Geomet::DPointSub(line.P1, j);
    const double s = (w.X * d.Y - w.Y * d.X) / denominator;
    if (s < 0) return false;
    crossing = {j.X + s * dX, j.Y + s * dY};
    TDRect box;
    box.InitByPoints(line.P1, line.P2);
    // The box of a horizontal or vertical line has no thickness, so without the margin a rounding
    // error could put a true crossing outside it.
    box.Inflate(kCrookCrossingTolerance, kCrookCrossingTolerance);
    return box.ContainsPoint(crossing);
}

// The point of the line through p1 and p2 at x (p1.X differs from p2.X).
TDPoint CrookLinePointAtX(const TDPoint& p1, const TDPoint& p2, double x) {
    return {x, p1.Y + (x - p1.X) * (p2.Y - p1.Y) / (p2.X - p1.X)};
}

// Picture points into straight space, so the base class's contour walk can
// move them.
class TStraightSpaceTransform : public TTransform {
public:
    explicit TStraightSpaceTransform(const TCrookTransform& crook) : TTransform(crook.Scale), crook_(crook) {}
    TDPoint TransformPoint(const TDPoint& p) const override { return crook_.ToStraightSpace(p); }

private:
    // Held by reference: the crook transform must outlive this object, which TransformContour
    // creates as a temporary.
    const TCrookTransform& crook_;
};

} // namespace

TDPoint MapThroughPathItem(const TPathItem& item, const TDPoint& p) {
    // Subtracting StartLength turns the distance along the path into one along the item. On an
    // item that starts at 10, the point (12, 3) lies 2 from P1 and 3 to the left. An X outside the
    // item continues along its straight extension.
    return item.Frame.LocalXYToGlobal(p.X - item.StartLength, p.Y);
}

// ---- Zones

void TMarginsZone::Process(const TPicLine& line, TPicLineList& output) const {
    const double s = First->StartLength;
    const double e = Last->EndLength;
    const TDPoint& p1 = line.P1;
    const TDPoint& p2 = line.P2;
    // The comparisons are strict, so a line lying exactly on the start or the end of the path is
    // kept.
    if ((p1.X < s && p2.X < s) || (p1.X > e && p2.X > e)) return;
    TPicLine cut = line;
    const auto cutAt = [&](double x, bool keepGreater) {
        // An X strictly between the ends also means that they differ in X, which CrookLinePointAtX
        // needs for its division.
        if (!(std::min(p1.X, p2.X) < x && x < std::max(p1.X, p2.X))) return;
        // The end on the cut-away side is the one moved. On a path from 0 to 10, a line from X =
        // -2 to 14 has P1 moved to 0 by the first cut and P2 to 10 by the second. Both cuts
        // interpolate on the uncut line, so neither depends on the other.
        TDPoint& outer = (p1.X < x) == keepGreater ? cut.P1 : cut.P2;
        outer = CrookLinePointAtX(p1, p2, x);
    };
    cutAt(s, true);
    cutAt(e, false);
    output.push_back(cut);
}

TJointZone::TJointZone(const TPathItem& a, const TPathItem& b)
    : A(&a), B(&b), AStart(a.StartLength), AEnd(a.EndLength), BEnd(b.EndLength) {
    const TDPoint v = a.Frame.GlobalToLocal(b.P2);
    const TDPoint joint{a.EndLength - a.StartLength, 0};
    // HalfCos 1 and HalfSin 0 then stay, which describe a path going straight on.
    if (v.IsEqual(joint)) return; // B too short to tell a turn in A's frame
    Geomet::TCoordSys turn;
    turn.InitPoints(joint, v);
    // The X axis of turn runs from the joint to B's end as seen from A, so its angle is the
    // turning angle. A left turn of 90 degrees gives a half of 45 and both HalfCos and HalfSin
    // about 0.707.
    const double half = double(turn.GetAngle()) / 2;
    HalfCos = std::sin(half) >= 0 ? std::abs(std::cos(half)) : -std::abs(std::cos(half));
    HalfSin = std::abs(std::sin(half));
}

void TExpandZone::Process(const TPicLine& line, TPicLineList& output) const {
    TDPoint x;
    // The ray is vertical at the joint and points down for a positive HalfCos, up for a negative
    // one. A line that misses it needs no bridge here.
    if (!CrossCrookRay(line, TDPoint{AEnd, 0}, 0, -HalfCos, x)) {
        output.push_back(line);
        return;
    }
    const bool forward = line.P1.X < line.P2.X;
    const TPathItem* u = forward ? A : B;
    const TPathItem* w = forward ? B : A;
    output.push_back({line.P1, x, line.Item1, u});
    // A piece of no length in straight space whose ends map through different items, so EmitPart
    // draws it as the bridge. With A running right to (10, 0) and B turning up, x = (10, -1)
    // becomes (10, -1) through A and (11, 0) through B.
    output.push_back({x, x, u, w});
    output.push_back({x, line.P2, w, line.Item2});
}

void TShrinkZone::Process(const TPicLine& line, TPicLineList& output) const {
    const TDPoint& p1 = line.P1;
    const TDPoint& p2 = line.P2;
    // The bridges of the expand zones arrive here as such pieces and must pass unchanged; they
    // have no direction to build a frame from.
    if (p1.IsEqual(p2)) {
        output.push_back(line);
        return;
    }
    const TDPoint j{AEnd, 0};
    const double length = p1.DistanceTo(p2);
    Geomet::TCoordSys along;
    along.InitPoints(p1, p2);
    // A crossing with a bounding ray, held to the two items' span; it counts
    // strictly inside the line.
    const auto crossing = [&](double dX, double dY, TDPoint& x, double& t) {
        if (!CrossCrookRay(line, j, dX, dY, x)) return false;
        // A crossing beyond the two items is moved along the line to the end of their span. A
        // vertical line has no point there, so its crossing does not count.
        if (x.X < AStart || x.X > BEnd) {
            if (p1.X == p2.X) return false;
            x = CrookLinePointAtX(p1, p2, x.X < AStart ? AStart : BEnd);
        }
        t = along.LocalX(x);
        return t > 0 && t < length;
    };
    const auto inside = [&](const TDPoint& p) {
        if (p.X < AStart || p.X > BEnd) return false;
        const double r = p.DistanceTo(j);
        if (r == 0) return false;
        // q is the sine of the direction from the joint to p, and that of both bounding rays is
        // HalfCos; a steeper direction lies in the wedge. For a left turn of 90 degrees, an offset
        // of (0, 1) gives 1 and is inside, while (2, 1) gives 0.447 and is outside. Points on a
        // ray are outside.
        const double q = p.Y / r;
        return q != 0 && (q > 0) == (HalfCos > 0) && std::abs(q) > std::abs(HalfCos);
    };
    TDPoint x1, x2;
    double t1 = 0, t2 = 0;
    // The first ray leans back over A and the second forward over B, so x1 is mapped through A and
    // x2 through B. At a left turn of 90 degrees at X = 10, the line Y = 1 is cut at (9, 1) and
    // (11, 1), which fall on the same point of the plane: the trimmed ends meet.
    const bool c1 = crossing(-HalfSin, HalfCos, x1, t1);
    const bool c2 = crossing(HalfSin, HalfCos, x2, t2);
    const bool o1 = !inside(p1);
    const bool o2 = !inside(p2);
    if (o1 && o2 && !c1 && !c2) {
        output.push_back(line);
    } else if (!o1 && !o2) {
        // wholly inside the wedge
    } else if (c1 && c2) {
        // The order of the crossings along the line tells its direction, and with it which item
        // each remaining piece belongs to.
        if (t1 < t2) {
            output.push_back({p1, x1, line.Item1, A});
            output.push_back({x2, p2, B, line.Item2});
        } else {
            output.push_back({p1, x2, line.Item1, B});
            output.push_back({x1, p2, A, line.Item2});
        }
    } else if (c1) {
        // With one crossing, the piece on the side of the outer end is kept.
        output.push_back(o1 ? TPicLine{p1, x1, line.Item1, A} : TPicLine{x1, p2, A, line.Item2});
    } else if (c2) {
        output.push_back(o1 ? TPicLine{p1, x2, line.Item1, B} : TPicLine{x2, p2, B, line.Item2});
    } else {
        // One end is inside but no crossing counted, so the line stays whole.
        output.push_back(line);
    }
}

// ---- Path

const TPathItem& TPath::Item(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return *items_[size_t(index)];
}

void TPath::Build(const Geomet::TDPointList& points) {
    // The zones point into the items, so both are cleared together. Items are held by pointer,
    // which keeps their addresses fixed while the vector grows.
    items_.clear();
    zones_.clear();
    const int32_t count = points.GetCount();
    TDPoint last;
    for (int32_t i = 0; i < count; ++i) {
        const TDPoint p = points.GetPoint(i);
        if (i == 0) {
            last = p;
            continue;
        }
        // An item between equal points would have no direction for its frame. Fewer than two
        // differing points leave the path without items.
        if (p.IsEqual(last)) continue;
        auto item = std::make_unique<TPathItem>();
        item->P1 = last;
        item->P2 = p;
        item->StartLength = items_.empty() ? 0 : items_.back()->EndLength;
        item->EndLength = item->StartLength + last.DistanceTo(p);
        item->Frame.InitPoints(last, p);
        items_.push_back(std::move(item));
        last = p;
    }
    BuildZones();
}

int32_t TPath::FindItem(double x) const {
    if (x < Item(0).StartLength) return 0;
    const int32_t last = Count() - 1;
    if (x > items_.back()->EndLength) return last;
    // Items are contiguous: the first one whose end is not below x holds it.
    const auto found = std::partition_point(items_.begin(), items_.end(),
                                            [x](const std::unique_ptr<TPathItem>& item) { return item->EndLength < x; });
    // An X on a joint belongs to the earlier item: with items from 0 to 10 and 10 to 15, X = 10
    // gives item 0.
    if (found == items_.end() || (*found)->StartLength > x) return 0;
    return int32_t(found - items_.begin());
}

void TPath::BuildZones() {
    zones_.clear();
    if (items_.empty()) return;
    // The order matters, because each zone works on what the ones before it left: the margins
    // first, then the bridges, then the trimming. Three items make five zones.
    zones_.push_back(std::make_unique<TMarginsZone>(*items_.front(), *items_.back()));
    for (size_t i = 0; i + 1 < items_.size(); ++i)
        zones_.push_back(std::make_unique<TExpandZone>(*items_[i], *items_[i + 1]));
    for (size_t i = 0; i + 1 < items_.size(); ++i)
        zones_.push_back(std::make_unique<TShrinkZone>(*items_[i], *items_[i + 1]));
}

void TPath::StartPart(const TDPoint& p) {
    partStart_ = p;
    current_ = p;
    lines_.clear();
}

void TPath::AddSegmentTo(const TDPoint& p) {
    TPicLineList pieces;
    pieces.reserve(100);
    // The segment starts as one piece whose ends carry the items FindItem gives; each zone then
    // turns the current list into the next.
    pieces.push_back({current_, p, &Item(FindItem(current_.X)), &Item(FindItem(p.X))});
    TPicLineList replaced;
    for (const auto& zone : zones_) {
        replaced.clear();
        for (const TPicLine& line : pieces)
            zone->Process(line, replaced);
        pieces.swap(replaced);
    }
    lines_.insert(lines_.end(), pieces.begin(), pieces.end());
    current_ = p;
}

void TPath::EmitPart(bool closing, TContour& contour) {
    // A part that the zones cut away entirely leaves no trace in the contour.
    if (lines_.empty()) return;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const TPicLine& line = lines_[i];
        const TDPoint p1 = MapThroughPathItem(*line.Item1, line.P1);
        if (i == 0)
            contour.MoveTo(p1);
        else
            contour.LineTo(p1);
        // Each piece adds both of its ends, so a gap left by trimming is closed by a straight line
        // to the start of the next piece.
        contour.LineTo(MapThroughPathItem(*line.Item2, line.P2));
    }
    if (closing) contour.CloseLine();
}

void TPath::Bend(TContour& contour) {
    ContoursAndComplex::TBorrowedContour work;
    // Arcs into chords, parts kept.
    TContourSegmentEnum segments;
    for (segments.First(contour); !segments.Eof(); segments.Next()) {
        const Geomet::TDArcInfo& s = segments.Segment;
        if (segments.AtPartStart()) work->MoveTo(s.P1);
        if (Geomet::ArcIsCurved(s)) {
            const int32_t n = DeviceInfo->ArcSegmentCount(s.Radius, s.Sweep);
            const double start = Geomet::PolarAngle(s.Center, s.P1);
            // The loop adds the n - 1 points between the ends; P2 follows below. A sweep of 90
            // degrees in 4 chords gives points at 22.5, 45 and 67.5 degrees from the start.
            for (int32_t i = 1; i < n; ++i) {
                const double a = start + i * s.Sweep / n;
                work->LineTo(TDPoint{s.Center.X + s.Radius * std::cos(a), s.Center.Y + s.Radius * std::sin(a)});
            }
        }
        if (segments.IsClosing())
            work->CloseLine();
        else
            work->LineTo(s.P2);
    }
    // Cleared only now that work holds the whole chord version, since contour is both source and
    // target.
    contour.Clear();
    for (segments.First(*work); !segments.Eof(); segments.Next()) {
        if (segments.AtPartStart()) StartPart(segments.Segment.P1);
        AddSegmentTo(segments.Segment.P2);
        if (segments.AtPartEnd()) EmitPart(segments.IsClosing(), contour);
    }
}

// ---- Transform

TCrookTransform::TCrookTransform(const TDeviceInfo& deviceInfo, double scale, double shift, double offset,
                                 double factor)
    : TTransform(scale), Path(&deviceInfo), Shift(shift), Offset(offset), Factor(factor),
      FlipY(deviceInfo.DeviceRect().Bottom - deviceInfo.DeviceRect().Top < 0) {}

TDPoint TCrookTransform::ToStraightSpace(const TDPoint& p) const {
    // With Shift 2, Factor 3, Offset 5 and FlipY, the point (1, 4) goes to (14, -12).
    return {(p.X + Shift) * Factor + Offset, (FlipY ? -p.Y : p.Y) * Factor};
}

TDPoint TCrookTransform::TransformPoint(const TDPoint& p) const {
    const TDPoint s = ToStraightSpace(p);
    return MapThroughPathItem(Path.Item(Path.FindItem(s.X)), s);
}

void TCrookTransform::TransformContour(TContour& contour) const {
    // The qualified call runs the base class's point walk, which picks up the straight-space
    // TransformPoint. Bend needs its input in straight space, so this step comes first.
    TStraightSpaceTransform(*this).TTransform::TransformContour(contour);
    Path.Bend(contour);
}

TDRect TCrookTransform::TransformBounds(const TDRect& rect) const {
    TDRect bounds;
    bounds.InitByPoints(TransformPoint(rect.MinXMinY()), TransformPoint(rect.MaxXMaxY()));
    for (const TDPoint& corner : {rect.MinXMaxY(), rect.MaxXMinY()})
        bounds.IncludePoint(TransformPoint(corner));
    return bounds;
}

} // namespace korvo
