// Cutting the unit's working contour to a rectangle, one side at a time:
// for each side WorkContour's commands move to ScratchContour, and
// WorkContour is rebuilt from the segments of that input that lie on the
// kept side. Arcs stay arcs (a
// cut arc becomes the piece of the same circle on the kept side), and a ring
// that leaves the kept side is closed along the clip line.
//
// The two working contours are unit-level objects: one clip at a time, and
// the result is taken from WorkContour before the next clip.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "geometry/Complex.h"

namespace korvo::ContoursAndComplex {
namespace {

constexpr double k2Pi = 2 * std::numbers::pi;

// How a segment meets the kept side.
enum TCutCode {
    cutOutside = 0,
    cutEnters = 1,
    cutInside = 2,
    cutLeaves = 3,
    cutDipsIn = 4,  // both ends outside, the arc's bulge comes inside
    cutDipsOut = 5, // both ends inside, the arc's bulge goes outside
};

// The frame of one clip line: a rotation and shift after which the kept side
// lies at u >= 0 (u is X of the frame) and the line at u = 0. A rotation
// keeps the direction of arcs.
//
// A point exactly on the clip line counts as inside, both when the two ends
// of a segment are compared and when a segment is classified as leaving or
// entering: so a segment from such a point to an outside point leaves at
// that point, and a segment lying on the line is kept.
struct TSideFrame {
    bool Vertical;
    double Sign; // +1 keeps greater values
    double C;

    TDPoint ToSide(const TDPoint& p) const {
        return Vertical ? TDPoint{Sign * (p.X - C), Sign * p.Y} : TDPoint{Sign * (p.Y - C), -Sign * p.X};
    }
    // Exact for points on the line (u = 0).
    TDPoint ToWorld(const TDPoint& q) const {
        const double a = C + Sign * q.X;
        return Vertical ? TDPoint{a, Sign * q.Y} : TDPoint{-Sign * q.Y, a};
    }
    static bool Inside(const TDPoint& q) { return q.X >= 0; }
};

// A segment's code and where it crosses the line. Leave is where it leaves
// the kept side (codes 3 and 5), Enter where it comes in (codes 1, 4 and 5).
// For an arc, LeaveAt and EnterAt are how far along the arc (by angle) they
// lie, and the pieces P1 - Leave, Enter - P2 and Enter - Leave are arcs of
// the same circle.
struct TCut {
    TCutCode Code = cutOutside;
    TDPoint Leave;
    TDPoint Enter;
    double LeaveAt = 0;
    double EnterAt = 0;
};

// How far angle lies from start along the sweep, within [0, |sweep|]: a
// crossing found just outside the arc by rounding belongs to its nearer end.
double SweepOffset(double sweep, double start, double angle) {
    double d = std::fmod(sweep > 0 ? angle - start : start - angle, k2Pi);
    if (d < 0) d += k2Pi;
    const double span = std::abs(sweep);
    if (d > span) d = d - span < k2Pi - d ? span : 0;
    return d;
}

// The arc record of the piece of s's arc that turns by d (>= 0) in the
// sweep's direction.
TContourArcRec Piece(const TDArcInfo& s, double d) {
    const double sweep = s.Sweep > 0 ? d : -d;
    return {std::tan(sweep / 4), s.Center, sweep, s.Radius};
}

TCut CutStraight(const TDArcInfo& s, const TDPoint& p1, const TDPoint& p2, const TSideFrame& frame) {
    TCut cut;
    const bool in1 = TSideFrame::Inside(p1);
    if (in1 == TSideFrame::Inside(p2)) {
        cut.Code = in1 ? cutInside : cutOutside;
        return cut;
    }
    cut.Code = in1 ? cutLeaves : cutEnters;
    // An end on the line is the crossing itself.
    if (p1.X == 0)
        cut.Leave = s.P1;
    else if (p2.X == 0)
        cut.Leave = s.P2;
    else
        cut.Leave = frame.ToWorld({0, p1.Y - (p2.Y - p1.Y) * p1.X / (p2.X - p1.X)});
    cut.Enter = cut.Leave;
    return cut;
}

// An arc meets the line at Lo = (0, cv - h) and Hi = (0, cv + h) when its
// circle crosses it. Travelling counter-clockwise it comes in at Lo and goes
// out at Hi; clockwise the other way round. With both ends on one side it
// crosses twice or not at all: twice when it passes the point of its circle
// farthest on the other side.
TCut CutArc(const TDArcInfo& s, const TDPoint& p1, const TDPoint& p2, const TSideFrame& frame) {
    TCut cut;
    const bool in1 = TSideFrame::Inside(p1);
    const bool in2 = TSideFrame::Inside(p2);
    const TDPoint c = frame.ToSide(s.Center);
    if (in1 == in2 && !(s.Radius > std::abs(c.X))) {
        cut.Code = in1 ? cutInside : cutOutside;
        return cut;
    }
    const double start = Geomet::PolarAngle(c, p1);
    if (in1 == in2) {
        const double farthest = in1 ? std::numbers::pi : 0;
        if (!Geomet::AngleInSweep(s.Sweep, start, farthest)) {
            cut.Code = in1 ? cutInside : cutOutside;
            return cut;
        }
        cut.Code = in1 ? cutDipsOut : cutDipsIn;
    } else {
        cut.Code = in1 ? cutLeaves : cutEnters;
    }

    const double h = std::sqrt(std::max(0.0, s.Radius * s.Radius - c.X * c.X));
    const TDPoint lo{0, c.Y - h};
    const TDPoint hi{0, c.Y + h};
    const bool counterClockwise = s.Sweep > 0;
    const double span = std::abs(s.Sweep);
    // A crossing with its offset along the arc; an end on the line is the
    // crossing nearer to it.
    const auto crossing = [&](const TDPoint& x, const TDPoint& other, TDPoint& world, double& d) {
        if (p1.X == 0 && std::abs(x.Y - p1.Y) <= std::abs(other.Y - p1.Y)) {
            world = s.P1;
            d = 0;
        } else if (p2.X == 0 && std::abs(x.Y - p2.Y) <= std::abs(other.Y - p2.Y)) {
            world = s.P2;
            d = span;
        } else {
            world = frame.ToWorld(x);
            d = SweepOffset(s.Sweep, start, Geomet::PolarAngle(c, x));
        }
    };
    cut.EnterAt = span;
    if (cut.Code != cutEnters)
        crossing(counterClockwise ? hi : lo, counterClockwise ? lo : hi, cut.Leave, cut.LeaveAt);
    if (cut.Code != cutLeaves)
        crossing(counterClockwise ? lo : hi, counterClockwise ? hi : lo, cut.Enter, cut.EnterAt);
    return cut;
}

TCut CutSegment(const TDArcInfo& s, const TSideFrame& frame) {
    const TDPoint p1 = frame.ToSide(s.P1);
    const TDPoint p2 = frame.ToSide(s.P2);
    return Geomet::ArcIsCurved(s) ? CutArc(s, p1, p2, frame) : CutStraight(s, p1, p2, frame);
}

// Whether the part that starts at the command first is closed: a closing
// command comes before the next move.
bool PartIsClosed(std::span<const TContourCommandRec> recs, int32_t first) {
    for (size_t i = size_t(first) + 1; i < recs.size() && recs[i].Kind != cmdMove; ++i)
        if (IsClosingCommand(recs[i].Kind)) return true;
    return false;
}

} // namespace

// Builds the output into WorkContour, whose arrays keep their capacity from
// clip to clip. An arc piece lies on the circle of the arc it was cut from,
// so its record is known and not computed again. A line to the point the
// output already stands at adds nothing and is left out (it happens where a
// piece ends on the clip line); so is an arc that would end there.
class TClipWriter {
public:
    TClipWriter(TContour& out, int32_t expected) : out_(out) { out_.ResetForAppend(expected); }

    // The clip's input: the working contour's commands move to the scratch
    // contour (whose old commands go), as a copy would leave them.
    static void TakeWorkAsInput() { ScratchContour().SwapContents(WorkContour()); }

    void MoveTo(const TDPoint& p) {
        out_.AppendKnown(cmdMove, p, nullptr);
        Stand(p);
    }
    void LineTo(const TDPoint& p) {
        if (standing_ && p.IsEqual(at_)) return;
        out_.AppendKnown(cmdLine, p, nullptr);
        Stand(p);
    }
    void ArcTo(const TDPoint& p, const TContourArcRec& arc) {
        if (std::abs(arc.Convexity) <= Geomet::kStraightConvexity || (standing_ && p.IsEqual(at_)))
            return LineTo(p);
        out_.AppendKnown(cmdArc, p, &arc);
        Stand(p);
    }
    // The end of a segment along arc: a closing segment closes the output's part.
    void EndOf(const TDArcInfo& s, const TContourArcRec& arc, bool closing) {
        if (!closing) return ArcTo(s.P2, arc);
        if (std::abs(arc.Convexity) <= Geomet::kStraightConvexity)
            out_.AppendKnown(cmdCloseLine, {}, nullptr);
        else
            out_.AppendKnown(cmdCloseArc, {}, &arc);
        standing_ = false;
    }
    void CloseLine() {
        out_.AppendKnown(cmdCloseLine, {}, nullptr);
        standing_ = false;
    }

private:
    void Stand(const TDPoint& p) {
        at_ = p;
        standing_ = true;
    }

    TContour& out_;
    TDPoint at_;
    bool standing_ = false;
};

TContour& WorkContour() {
    static TContour contour;
    return contour;
}

TContour& ScratchContour() {
    static TContour contour;
    return contour;
}

void ClipWorkContourBySide(bool vertical, bool keepGreater, double c) {
    const TSideFrame frame{vertical, keepGreater ? 1.0 : -1.0, c};
    const TContour& in = ScratchContour();
    TClipWriter writer(WorkContour(), in.GetCommandCount());
    // Pending: the output's part has left the kept side at a point of the
    // line and goes on along it. Only a ring does: an open part that comes
    // back starts a new part where it enters.
    bool pending = false;
    bool ring = false;
    TContourSegmentEnum s;
    for (bool more = s.First(in); more; more = s.Next()) {
        const TDArcInfo& seg = s.Segment;
        const TCut cut = CutSegment(seg, frame);
        const bool closing = s.IsClosing();
        if (s.AtPartStart()) {
            pending = false;
            ring = PartIsClosed(in.GetCommandData(), s.FirstPoint);
            if (cut.Code == cutInside || cut.Code == cutLeaves || cut.Code == cutDipsOut)
                writer.MoveTo(seg.P1);
        }
        const double span = std::abs(seg.Sweep);
        const auto leave = [&] {
            writer.ArcTo(cut.Leave, Piece(seg, cut.LeaveAt));
            pending = ring;
        };
        const auto comeIn = [&] {
            if (pending)
                writer.LineTo(cut.Enter);
            else
                writer.MoveTo(cut.Enter);
        };
        switch (cut.Code) {
        case cutOutside:
            break;
        case cutInside:
            writer.EndOf(seg, {seg.Convexity, seg.Center, seg.Sweep, seg.Radius}, closing);
            break;
        case cutLeaves:
            leave();
            break;
        case cutEnters:
            comeIn();
            writer.EndOf(seg, Piece(seg, span - cut.EnterAt), closing);
            break;
        case cutDipsIn:
            comeIn();
            writer.ArcTo(cut.Leave, Piece(seg, std::max(0.0, cut.LeaveAt - cut.EnterAt)));
            pending = ring;
            break;
        case cutDipsOut:
            leave();
            comeIn();
            writer.EndOf(seg, Piece(seg, span - cut.EnterAt), closing);
            break;
        }
        if (closing) {
            // The ring ended outside: it closes along the clip line.
            if (pending && (cut.Code == cutOutside || cut.Code == cutLeaves || cut.Code == cutDipsIn))
                writer.CloseLine();
            pending = false;
        }
    }
}

void ClipWorkContourByRect(const TDRect& clip, const TDRect& bounds) {
    const struct {
        bool Crossed;
        bool Vertical;
        bool KeepGreater;
        double C;
    } sides[] = {
        {bounds.X1 < clip.X1, true, true, clip.X1},
        {bounds.Y1 < clip.Y1, false, true, clip.Y1},
        {bounds.X2 > clip.X2, true, false, clip.X2},
        {bounds.Y2 > clip.Y2, false, false, clip.Y2},
    };
    for (const auto& side : sides) {
        if (!side.Crossed) continue;
        TClipWriter::TakeWorkAsInput();
        ClipWorkContourBySide(side.Vertical, side.KeepGreater, side.C);
    }
}

} // namespace korvo::ContoursAndComplex
