// The overlay of two clean straight rings without a net. Each step keeps to
// what the net would do with the same rings:
//   - the net adds all of A's edges before B's and finds every cut while the
//     edges are still whole, so a crossing point is IntersectEdges(A's edge,
//     B's edge) on the uncut edges, however often either edge is crossed;
//   - the pieces between cuts are the net's edges after the batch (a cut
//     piece is SubArcEdge of its edge, an uncut edge keeps its record);
//   - the area classificators decide each chain of pieces between two
//     crossings by its longest piece's middle and spread the decision along
//     it; the middle's location in the other ring is certain when it lies
//     farther than the clearance from the other ring and no vertex of that
//     ring (crossings included) lies within the clearance of the height of
//     the ray towards +X: the ray then crosses each edge of the other ring
//     properly and far from the middle, and the net's counter and a plain
//     count of crossings agree. Along a ring the chains alternate between
//     inside and outside at every proper crossing, so one located chain
//     gives all;
//   - every vertex then has an even number of result edges (two, four at a
//     crossing of the symmetric difference), so the alternate-edge repair
//     changes nothing;
//   - the area builder starts each ring at the leftmost vertex of the edges
//     still open, which must be unique here, and takes the edge closest to
//     the guide and then the least turn at each vertex, which must not tie.
#include "geometry/RingOverlay.h"

#include <algorithm>
#include <cmath>

#include "geometry/AreaRingTracing.h"
#include "geometry/Geometry.h"

namespace korvo {

using Contours::TContour;
using Contours::TContourPart;
using Geomet::TDArc;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Coordinates are at most this many tolerances from the origin, so that
// rounding stays far below the margin between the net's tolerance and the
// clearance.
constexpr double kRingOverlayReach = 1e12;
// The cost PickEdgeAt starts from.
constexpr double kRingOverlayNoCost = 15;

double RingPieceKey(const TDPoint& p1, const TDPoint& p2) {
    return p1.X < p2.X ? p1.X : p2.X;
}

double RingPieceLengthSq(const TDPoint& p1, const TDPoint& p2) {
    const double dx = p2.X - p1.X;
    const double dy = p2.Y - p1.Y;
    return dx * dx + dy * dy;
}

} // namespace

bool TRingOverlay::Run(TRingOverlayOp op, const TContour& a, const TContour& b, double tolerance,
                       TContour& result) {
    tolerance_ = Geometry::ClampTolerance(tolerance);
    clearance_ = CleanRings::ClearanceInTolerances * tolerance_;
    op_ = op;
    if (!Eligible(a, b)) return false;
    // The leftmost vertex of both rings bounds the union and the symmetric
    // difference: a second one at its X is a tie the net's order decides.
    if ((op == TRingOverlayOp::Union || op == TRingOverlayOp::XDifference) && LeftmostShared()) return false;
    if (!FindCrossings()) return false;
    BuildPieces(0);
    BuildPieces(1);
    if (op == TRingOverlayOp::XDifference) {
        // Every edge bounds exactly one ring.
        for (TPiece& piece : pieces_)
            piece.In = true;
    } else if (!Classify(0, op) || !Classify(1, op)) {
        return false;
    }
    return Build(result);
}

bool TRingOverlay::Eligible(const TContour& a, const TContour& b) {
    const TContour* const operands[2] = {&a, &b};
    for (int32_t r = 0; r < 2; ++r) {
        if (operands[r]->GetPartCount() != 1) return false;
        const TContourPart& part = *operands[r]->GetPart(0);
        if (!part.Closed() || part.GetVertexCount() < 3) return false;
        parts_[r] = &part;
        counts_[r] = part.GetVertexCount();
    }
    const double reach = kRingOverlayReach * tolerance_;
    const size_t total = size_t(counts_[0]) + size_t(counts_[1]);
    nodes_.clear();
    nodes_.reserve(total + 64);
    edges_.clear();
    edges_.reserve(total);
    // In the same pass: the box of all vertices and how many share the
    // least X.
    TDRect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    int32_t leftmostCount = 0;
    for (int32_t r = 0; r < 2; ++r) {
        const Geometry::TDVertex* const v = parts_[r]->Vertices().Items.data();
        const int32_t n = counts_[r];
        double lowest = INFINITY;
        bool negativeZero = false;
        double highest = -INFINITY;
        for (int32_t i = 0; i < n; ++i) {
            const Geometry::TDVertex& p = v[i];
            // Not below: NaN fails it as well.
            if (p.Convexity != 0 || !(std::fabs(p.X) <= reach) || !(std::fabs(p.Y) <= reach)) return false;
            negativeZero |= std::signbit(p.Convexity);
            const Geometry::TDVertex& q = v[i + 1 < n ? i + 1 : 0];
            nodes_.push_back({p.X, p.Y});
            edges_.push_back({{p.X, p.Y}, {q.X, q.Y}, r, i});
            if (p.X < box.X1) {
                box.X1 = p.X;
                leftmostCount = 1;
            } else if (p.X == box.X1) {
                ++leftmostCount;
            }
            box.X2 = std::max(box.X2, p.X);
            lowest = std::min(lowest, p.Y);
            highest = std::max(highest, p.Y);
        }
        plusZeros_[r] = !negativeZero;
        heights_[r].Lowest = lowest;
        heights_[r].Highest = highest;
        box.Y1 = std::min(box.Y1, lowest);
        box.Y2 = std::max(box.Y2, highest);
    }
    box_ = box;
    leftmostCount_ = leftmostCount;
    return true;
}

bool TRingOverlay::LeftmostShared() const {
    return leftmostCount_ > 1;
}

bool TRingOverlay::FindCrossings() {
    crossings_.clear();
    const double clear = clearance_;
    // Eligible keeps coordinates within kRingOverlayReach tolerances: near
    // the origin as the joint test takes it.
    static_assert(kRingOverlayReach <= CleanRings::NearOriginInClearances * CleanRings::ClearanceInTolerances);
    const bool clean = CleanRings::SweepEdgePairs(
        edges_, clear, [this, clear](const CleanRings::TEdge& e, const CleanRings::TEdge& f) {
            if (e.Ring == f.Ring) return CleanRings::RingPairClean(e, f, counts_[e.Ring], clear, true);
            switch (CleanRings::ClassifyPair(e, f, clear)) {
            case CleanRings::TPairKind::Apart:
                return true;
            case CleanRings::TPairKind::Crossing:
                crossings_.push_back(e.Ring == 0 ? TCrossing{e.Index, f.Index, {}} : TCrossing{f.Index, e.Index, {}});
                return true;
            default:
                return false;
            }
        },
        &box_);
    // Closed curves that cross properly cross an even number of times.
    if (!clean || crossings_.size() % 2 != 0) return false;

    // A's edge is in the net's edge tree when B's is added, and is asked first.
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, tolerance_);
    for (TCrossing& c : crossings_) {
        if (Geometry::IntersectEdges(context, parts_[0]->GetEdge(c.EdgeA), parts_[1]->GetEdge(c.EdgeB)) !=
            Geometry::ikPoint)
            return false;
        c.P = context.Point1;
    }

    // Crossings apart from each other, so that each becomes a vertex of its
    // own (the vertices of the rings lie clear of the other ring's edges and
    // so of the crossings on them).
    order_.resize(crossings_.size());
    for (size_t k = 0; k < order_.size(); ++k)
        order_[k] = int32_t(k);
    std::sort(order_.begin(), order_.end(),
              [this](int32_t x, int32_t y) { return crossings_[size_t(x)].P.X < crossings_[size_t(y)].P.X; });
    for (size_t s = 0; s < order_.size(); ++s) {
        const TDPoint& p = crossings_[size_t(order_[s])].P;
        for (size_t t = s + 1; t < order_.size(); ++t) {
            const TDPoint& q = crossings_[size_t(order_[t])].P;
            if (q.X - p.X > clear) break;
            if ((q.X - p.X) * (q.X - p.X) + (q.Y - p.Y) * (q.Y - p.Y) <= clear * clear) return false;
        }
    }

    // Per ring, the crossings on each edge in the order the net cuts it:
    // the few crossings sorted by edge (in the order found where equal),
    // then along each edge cut more than once.
    for (int32_t r = 0; r < 2; ++r) {
        std::vector<int32_t>& start = cutStart_[r];
        std::vector<int32_t>& cuts = cuts_[r];
        const auto edgeOf = [this, r](int32_t k) {
            return r == 0 ? crossings_[size_t(k)].EdgeA : crossings_[size_t(k)].EdgeB;
        };
        cuts.resize(crossings_.size());
        for (size_t k = 0; k < cuts.size(); ++k)
            cuts[k] = int32_t(k);
        std::stable_sort(cuts.begin(), cuts.end(), [&edgeOf](int32_t x, int32_t y) { return edgeOf(x) < edgeOf(y); });
        for (size_t k = 0; k < cuts.size();) {
            size_t end = k + 1;
            while (end < cuts.size() && edgeOf(cuts[end]) == edgeOf(cuts[k]))
                ++end;
            if (end - k > 1) {
                const TDArcInfo record = Geometry::ArcToEdge(parts_[r]->GetEdge(edgeOf(cuts[k])));
                std::stable_sort(cuts.begin() + std::ptrdiff_t(k), cuts.begin() + std::ptrdiff_t(end),
                                 [this, &record](int32_t x, int32_t y) {
                                     return Geometry::CompareAlongEdge(crossings_[size_t(x)].P,
                                                                       crossings_[size_t(y)].P, record) < 0;
                                 });
            }
            k = end;
        }
        // start[i] counts the cuts on edges before i: filled in runs between
        // the cut edges.
        start.resize(size_t(counts_[r]) + 1);
        const auto first = start.begin();
        int32_t i = 0;
        for (size_t k = 0; k < cuts.size();) {
            const int32_t e = edgeOf(cuts[k]);
            std::fill(first + i, first + e + 1, int32_t(k));
            while (k < cuts.size() && edgeOf(cuts[k]) == e)
                ++k;
            i = e + 1;
        }
        std::fill(first + i, start.end(), int32_t(cuts.size()));
    }
    for (const TCrossing& c : crossings_)
        nodes_.push_back(c.P);
    // Only the classification of pieces asks the heights; the symmetric
    // difference takes every piece.
    if (op_ != TRingOverlayOp::XDifference)
        for (int32_t r = 0; r < 2; ++r)
            heights_[r].Build(*parts_[r], crossings_);
    return true;
}

void TRingOverlay::BuildPieces(int32_t ring) {
    // Each crossing cuts one edge of each ring: a ring has as many pieces as
    // edges and crossings.
    const size_t crossingCount = crossings_.size();
    const int32_t crossingBase = counts_[0] + counts_[1];
    if (ring == 0) {
        pieces_.resize(size_t(crossingBase) + 2 * crossingCount);
        leaving_.resize(size_t(crossingBase) + 2 * crossingCount);
    }
    firstPiece_[ring] = ring == 0 ? 0 : counts_[0] + int32_t(crossingCount);
    const int32_t n = counts_[ring];
    const int32_t base = ring == 0 ? 0 : counts_[0];
    const size_t crossingSlots = crossingBase + size_t(ring) * crossingCount;
    const std::vector<int32_t>& start = cutStart_[ring];
    const std::vector<int32_t>& cuts = cuts_[ring];
    const Geometry::TDVertex* const vertices = parts_[ring]->Vertices().Items.data();
    TPiece* const pieces = pieces_.data();
    int32_t at = firstPiece_[ring];
    // Every edge is straight (Eligible): an uncut edge keeps its record,
    // whose convexity is its end vertex's, and SubArcEdge of a straight edge
    // is the plain segment, of convexity +0. The cut edges come in the order
    // of cuts, with their crossings along them. Where no vertex holds -0 the
    // vertices need not be read again.
    const bool plusZeros = plusZeros_[ring];
    int32_t i = 0;
    for (size_t k = 0;; ++i) {
        const TCrossing* const cut = k < crossingCount ? &crossings_[size_t(cuts[k])] : nullptr;
        const int32_t cutEdge = cut ? (ring == 0 ? cut->EdgeA : cut->EdgeB) : n;
        for (; i < cutEdge; ++i) {
            const int32_t next = i + 1 < n ? i + 1 : 0;
            leaving_[size_t(base + i)] = at;
            pieces[at++] = {base + i, base + next, plusZeros ? 0.0 : vertices[next].Convexity, ring, i, false};
        }
        if (!cut) break;
        int32_t from = base + i;
        leaving_[size_t(from)] = at;
        for (; k < size_t(start[size_t(i) + 1]); ++k) {
            const int32_t c = cuts[k];
            pieces[at++] = {from, crossingBase + c, 0.0, ring, i, true};
            from = crossingBase + c;
            leaving_[crossingSlots + size_t(c)] = at;
        }
        pieces[at++] = {from, base + (i + 1 < n ? i + 1 : 0), 0.0, ring, i, true};
    }
}

inline size_t TRingOverlay::THeights::BucketOf(double y) const {
    const double b = (y - Bottom) * Scale;
    const double last = double(Start.size() - 2);
    return b <= 0 ? 0 : b >= last ? size_t(last) : size_t(b);
}

void TRingOverlay::THeights::Build(const TContourPart& part, const std::vector<TCrossing>& crossings) {
    const Geometry::TDVertex* const v = part.Vertices().Items.data();
    const size_t count = size_t(part.GetVertexCount());
    const size_t total = count + crossings.size();
    double lowest = Lowest;
    double highest = Highest;
    for (const TCrossing& c : crossings) {
        lowest = std::min(lowest, c.P.Y);
        highest = std::max(highest, c.P.Y);
    }
    // About four heights a bucket: a question reads a few more, the count
    // of buckets costs less.
    const size_t buckets = std::max<size_t>(1, total / 4);
    Bottom = lowest;
    Scale = highest > lowest ? double(buckets) / (highest - lowest) : 0;
    // Counted into buckets, then placed.
    thread_local std::vector<uint32_t> bucketOf;
    thread_local std::vector<uint32_t> fill;
    Start.assign(buckets + 1, 0);
    bucketOf.resize(total);
    uint32_t* const bucket = bucketOf.data();
    uint32_t* const counts = Start.data() + 1;
    const uint32_t last = uint32_t(buckets - 1);
    // Heights lie at or above Bottom: the offset is not below 0.
    const auto bucketAt = [&](double y) { return std::min(last, uint32_t((y - lowest) * Scale)); };
    for (size_t i = 0; i < count; ++i) {
        bucket[i] = bucketAt(v[i].Y);
        ++counts[bucket[i]];
    }
    for (size_t k = 0; k < crossings.size(); ++k) {
        bucket[count + k] = bucketAt(crossings[k].P.Y);
        ++counts[bucket[count + k]];
    }
    for (size_t b = 1; b < Start.size(); ++b)
        Start[b] += Start[b - 1];
    fill.assign(Start.begin(), Start.end() - 1);
    Items.resize(total);
    double* const items = Items.data();
    for (size_t i = 0; i < count; ++i)
        items[fill[bucket[i]]++] = v[i].Y;
    for (size_t k = 0; k < crossings.size(); ++k)
        items[fill[bucket[count + k]]++] = crossings[k].P.Y;
}

// The buckets never fall as heights grow: those of y - reach to y + reach
// hold every height between.
bool TRingOverlay::THeights::AnyWithin(double y, double reach) const {
    const size_t last = BucketOf(y + reach);
    for (size_t i = Start[BucketOf(y - reach)]; i < Start[last + 1]; ++i)
        if (Items[i] >= y - reach && Items[i] <= y + reach) return true;
    return false;
}

TDArcInfo TRingOverlay::Record(const TPiece& piece) const {
    TDArcInfo record;
    record.P1 = nodes_[size_t(piece.V1)];
    record.P2 = nodes_[size_t(piece.V2)];
    record.Convexity = piece.Convexity;
    return record;
}

// The chains of pieces between crossings, each decided by its longest
// pieces' middles (the net takes the first of them in its own order: all
// must be certain).
bool TRingOverlay::Classify(int32_t ring, TRingOverlayOp op) {
    const int32_t first = firstPiece_[ring];
    const int32_t count = SpanOf(ring).End - first;
    TPiece* const pieces = pieces_.data() + first;
    const int32_t crossingBase = counts_[0] + counts_[1];
    int32_t offset = 0;
    while (offset < count && pieces[offset].V1 < crossingBase)
        ++offset;
    if (offset == count) offset = 0; // no crossing: the ring is one chain

    // Whether a chain's pieces belong to the result, inside the other ring
    // or not.
    const auto resultHas = [op, ring](bool inside) {
        switch (op) {
        case TRingOverlayOp::Union:
            return !inside;
        case TRingOverlayOp::Intersection:
            return inside;
        default: // difference: A outside B, B inside A
            return ring == 0 ? !inside : inside;
        }
    };
    bool inside0 = false;
    int32_t chain = 0;
    // The chain's first piece is pieces[at]; its pieces follow along the
    // ring, past the last piece to the first.
    int32_t at = offset;
    for (int32_t s = 0; s < count; ++chain) {
        // The chains after the first alternate with it: their pieces are
        // marked as they are measured, the first chain's once located.
        const bool in = resultHas(inside0 != (chain % 2 == 1));
        int32_t length = 0;
        int32_t next = at;
        // The pieces whose squared length comes near the greatest so far, in
        // order along the chain (the greatest only grows: a piece near the
        // final greatest was near it when met).
        double longestSq = 0;
        double nearSq = 0;
        nearPieces_.clear();
        lengthsSq_.clear();
        // A piece starts where the one before it along the ring ends.
        int32_t node = pieces[at].V1;
        do {
            TPiece& piece = pieces[next];
            piece.In = in;
            const double lengthSq = RingPieceLengthSq(nodes_[size_t(node)], nodes_[size_t(piece.V2)]);
            node = piece.V2;
            if (longestSq < lengthSq) {
                longestSq = lengthSq;
                nearSq = longestSq * (1 - 1e-9);
            }
            if (lengthSq >= nearSq) {
                nearPieces_.push_back(next);
                lengthsSq_.push_back(lengthSq);
            }
            ++length;
            if (++next == count) next = 0;
        } while (s + length < count && node < crossingBase);
        // The longest by the net's own length, asked only of the pieces
        // whose squared length comes near the greatest.
        size_t kept = 0;
        double longest = -1;
        for (size_t k = 0; k < nearPieces_.size(); ++k)
            if (lengthsSq_[k] >= nearSq) {
                nearPieces_[kept++] = nearPieces_[k];
                longest = std::max(longest, Geometry::EdgeLength(Record(pieces[nearPieces_[k]])));
            }
        nearPieces_.resize(kept);
        bool located = false;
        for (const int32_t k : nearPieces_) {
            const TPiece& piece = pieces[k];
            const TDArcInfo record = Record(piece);
            if (Geometry::EdgeLength(record) != longest) continue;
            const TDPoint m = Geometry::ArcMidPoint(record, tolerance_);
            if (!ClearOfOtherRing(piece, m)) return false;
            if (chain == 0 && !located) inside0 = InsideOtherRing(ring, m);
            located = true;
        }
        if (chain == 0 && resultHas(inside0) != in)
            for (int32_t k = 0, p = at; k < length; ++k, p = p + 1 < count ? p + 1 : 0)
                pieces[p].In = !in;
        at = next;
        s += length;
    }
    return true;
}

bool TRingOverlay::ClearOfOtherRing(const TPiece& piece, const TDPoint& m) const {
    const double clear = clearance_;
    if (heights_[1 - piece.Ring].AnyWithin(m.Y, clear)) return false;
    // An uncut edge lies farther than the clearance from every edge of the
    // other ring; a cut one is near only the edges that cut it.
    if (!piece.Split) return true;
    const std::vector<int32_t>& start = cutStart_[piece.Ring];
    const int32_t otherBase = piece.Ring == 0 ? counts_[0] : 0;
    const int32_t otherCount = counts_[1 - piece.Ring];
    for (int32_t k = start[size_t(piece.Edge)]; k < start[size_t(piece.Edge) + 1]; ++k) {
        const TCrossing& c = crossings_[size_t(cuts_[piece.Ring][size_t(k)])];
        const int32_t f = piece.Ring == 0 ? c.EdgeB : c.EdgeA;
        if (!CleanRings::PointClear(m, nodes_[size_t(otherBase + f)],
                                    nodes_[size_t(otherBase + (f + 1) % otherCount)], clear))
            return false;
    }
    return true;
}

// A plain count of the other ring's edges that the ray towards +X crosses;
// certain where ClearOfOtherRing holds.
bool TRingOverlay::InsideOtherRing(int32_t ring, const TDPoint& m) const {
    const int32_t n = counts_[1 - ring];
    const int32_t base = ring == 0 ? counts_[0] : 0;
    const TDPoint* const v = nodes_.data() + base;
    int32_t count = 0;
    // Edge i runs from vertex i to the next; the last edge closes the ring.
    const TDPoint* p1 = &v[n - 1];
    bool above1 = p1->Y > m.Y;
    for (int32_t i = 0; i < n; ++i) {
        const TDPoint& p2 = v[i];
        const bool above2 = p2.Y > m.Y;
        if (above1 != above2) {
            const double x = p1->X + (m.Y - p1->Y) * (p2.X - p1->X) / (p2.Y - p1->Y);
            if (x > m.X) ++count;
        }
        p1 = &p2;
        above1 = above2;
    }
    return count % 2 == 1;
}

// Where p lies farther than the clearance from every edge of a straight
// ring and no vertex of it lies within the clearance of p's height, the ray
// towards +X crosses each edge properly and far from p: a plain count is
// the ring's own location of p. -1 where it is not certain.
int32_t TRingOverlay::CertainLocation(const Contours::TContourPart& part, const TDPoint& p) const {
    const double clear = clearance_;
    const Geometry::TDVertexArray& vertices = part.Vertices();
    const Geometry::TDVertex* const v = vertices.Items.data();
    const int32_t n = vertices.Count;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Geometry::TDVertex& a = v[i];
        const Geometry::TDVertex& b = v[i + 1 < n ? i + 1 : 0];
        if (a.Convexity != 0) return -1;
        // Wholly above or below the band about p's height: far from p, and
        // both its ends too.
        if ((a.Y > p.Y + clear && b.Y > p.Y + clear) || (a.Y < p.Y - clear && b.Y < p.Y - clear)) continue;
        if (std::fabs(a.Y - p.Y) <= clear || std::fabs(b.Y - p.Y) <= clear) return -1;
        if (!CleanRings::PointClear(p, {a.X, a.Y}, {b.X, b.Y}, clear)) return -1;
        if ((a.Y > p.Y) == (b.Y > p.Y)) continue;
        const double x = a.X + (p.Y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
        if (x > p.X) ++count;
    }
    return count % 2;
}

// AreaRingTracing::InsideOddRings over the rings built so far (bounds holds
// their boxes), each ring located by a plain count where that is certain.
bool TRingOverlay::InsideOddResultRings(const TContour& result, const std::vector<TDRect>& bounds,
                                        const TDPoint& p) const {
    const double margin = 4 * tolerance_;
    int32_t count = 0;
    for (int32_t i = 0; i < result.GetPartCount(); ++i) {
        const TDRect& b = bounds[size_t(i)];
        if (p.X > b.X2 + margin || p.Y < b.Y1 - margin || p.Y > b.Y2 + margin) continue;
        const TContourPart& part = *result.GetPart(i);
        const int32_t certain = CertainLocation(part, p);
        if (certain >= 0 ? certain == 1 : part.LocatePoint(p, tolerance_) == 1) ++count;
    }
    return count % 2 == 1;
}

inline TRingOverlay::TRingSpan TRingOverlay::SpanOf(int32_t ring) const {
    return {firstPiece_[ring], ring == 0 ? firstPiece_[1] : int32_t(pieces_.size())};
}

inline int32_t TRingOverlay::PieceBefore(int32_t piece) const {
    return SpanOf(pieces_[size_t(piece)].Ring).Before(piece);
}

inline int32_t TRingOverlay::PieceAfter(int32_t piece) const {
    return SpanOf(pieces_[size_t(piece)].Ring).After(piece);
}

// PickEdgeAt over the open result pieces at a node: with from -1 the cost is
// the deviation from the guide, else the turn from the way back along from.
// False when none is open or two tie for the least cost: the net's order of
// edges would decide. The least cost is the same in any order of the pieces.
bool TRingOverlay::Pick(int32_t node, int32_t& chosen, bool hole, int32_t from, double guide) const {
    chosen = -1;
    // A vertex lies on one ring, a crossing on both: each ring passes with
    // the piece leaving the node and the one before it.
    const int32_t crossingBase = counts_[0] + counts_[1];
    const int32_t rings = node < crossingBase ? 1 : 2;
    int32_t open[4];
    int32_t count = 0;
    for (int32_t r = 0; r < rings; ++r) {
        const int32_t leaving =
            leaving_[size_t(node) + (node < crossingBase ? 0 : size_t(r) * crossings_.size())];
        const int32_t arriving = PieceBefore(leaving);
        for (const int32_t e : {arriving, leaving}) {
            const TPiece& piece = pieces_[size_t(e)];
            if (piece.In && !piece.Traced) open[count++] = e;
        }
    }
    // Any cost is below the start: one open piece is taken whatever its cost.
    if (count == 1) chosen = open[0];
    if (count <= 1) return count == 1;
    // The way back along the piece arrived by (DirectionAt), or the guide.
    const TDPoint& at = nodes_[size_t(node)];
    const bool first = from < 0;
    double angle = guide;
    if (!first) {
        const TPiece& back = pieces_[size_t(from)];
        angle = Geometry::PolarAngle(at, nodes_[size_t(back.V1 == node ? back.V2 : back.V1)]);
    }
    double best = kRingOverlayNoCost;
    bool tie = false;
    for (int32_t k = 0; k < count; ++k) {
        const TPiece& piece = pieces_[size_t(open[k])];
        const double direction = Geometry::PolarAngle(at, nodes_[size_t(piece.V1 == node ? piece.V2 : piece.V1)]);
        const double cost = first  ? AreaRingTracing::Deviation(direction, angle)
                            : hole ? AreaRingTracing::HoleTurn(direction, angle)
                                   : AreaRingTracing::OuterTurn(direction, angle);
        if (cost < best) {
            best = cost;
            chosen = open[k];
            tie = false;
        } else if (cost == best) {
            tie = true;
        }
    }
    return !tie;
}

// From trace.Node along trace.Piece, vertex after vertex (a vertex has one
// way on), up to a crossing or back at start. A ring's pieces lie in order
// along it, each starting where the one before ends (BuildPieces): the run
// keeps its ring and direction, so the next piece follows from the last one
// alone, not from what it holds. The sums are copied in and out: with no
// call on the way they stay in registers.
bool TRingOverlay::TraceRun(int32_t start, TTrace& trace) {
    const int32_t crossingBase = counts_[0] + counts_[1];
    TPiece* const pieces = pieces_.data();
    const TDPoint* const nodes = nodes_.data();
    int32_t v = trace.Node;
    int32_t x = trace.Piece;
    const bool forward = pieces[x].V1 == v;
    const TRingSpan span = SpanOf(pieces[x].Ring);
    double convexity = trace.Convexity;
    double area = trace.Area;
    TDRect box = trace.Box;
    bool open = true;
    for (;;) {
        TPiece& piece = pieces[x];
        piece.Traced = true;
        const TDPoint& p1 = nodes[v];
        ring_.push_back({p1.X, p1.Y, convexity});
        box.X1 = std::min(box.X1, p1.X);
        box.Y1 = std::min(box.Y1, p1.Y);
        box.X2 = std::max(box.X2, p1.X);
        box.Y2 = std::max(box.Y2, p1.Y);
        convexity = forward ? piece.Convexity : -piece.Convexity;
        v = forward ? piece.V2 : piece.V1;
        const TDPoint& p2 = nodes[v];
        area += (p2.X - p1.X) * (p2.Y + p1.Y) / 2;
        if (v == start || v >= crossingBase) break;
        // A vertex: the ring goes on along the piece next to the one it
        // came by (PieceAfter or PieceBefore), the only other piece there.
        x = forward ? span.After(x) : span.Before(x);
        if (!pieces[x].In || pieces[x].Traced) {
            open = false;
            break;
        }
    }
    trace = {v, x, convexity, area, box};
    return open;
}

bool TRingOverlay::Build(TContour& result) {
    result.Clear();
    const int32_t crossingBase = counts_[0] + counts_[1];
    // A ring starts at the piece first by key (its left end's X) among those
    // still open, and ties must agree. A ring passes a vertex by both its
    // pieces, so while a vertex's other piece is open and runs to a lower X,
    // a piece whose left end is that vertex is never first: only the others
    // are sorted.
    keyed_.clear();
    size_t open = 0;
    for (int32_t ring = 0; ring < 2; ++ring) {
        const TRingSpan span = SpanOf(ring);
        for (int32_t p = span.First; p < span.End; ++p) {
            const TPiece& piece = pieces_[size_t(p)];
            if (!piece.In) continue;
            ++open;
            const double x1 = nodes_[size_t(piece.V1)].X;
            const double x2 = nodes_[size_t(piece.V2)].X;
            const bool leftIsV1 = x1 < x2;
            const double left = leftIsV1 ? x1 : x2;
            if ((leftIsV1 ? piece.V1 : piece.V2) < crossingBase) {
                const TPiece& other = pieces_[size_t(leftIsV1 ? span.Before(p) : span.After(p))];
                if (other.In && nodes_[size_t(leftIsV1 ? other.V1 : other.V2)].X < left) continue;
            }
            keyed_.push_back({left, p});
        }
    }
    // By key, equal keys by piece (any order would do: ties must agree).
    CleanRings::SortKeyed(keyed_);
    order_.resize(keyed_.size());
    for (size_t i = 0; i < keyed_.size(); ++i)
        order_[i] = keyed_[i].Index;
    const auto key = [this](int32_t p) {
        const TPiece& piece = pieces_[size_t(p)];
        return RingPieceKey(nodes_[size_t(piece.V1)], nodes_[size_t(piece.V2)]);
    };
    // TTopoEdge::LeftmostPoint: the end with the smaller X, V2 on a tie.
    const auto leftNode = [this](const TPiece& piece) {
        return nodes_[size_t(piece.V1)].X < nodes_[size_t(piece.V2)].X ? piece.V1 : piece.V2;
    };

    std::vector<TDRect> ringBounds;
    for (size_t i = 0; i < order_.size(); ++i) {
        const TPiece& e = pieces_[size_t(order_[i])];
        if (e.Traced) continue;
        const double x0 = key(order_[i]);
        const int32_t start = leftNode(e);
        // The net starts from the first open piece of this X in its own
        // order: all must start at one vertex and agree on the hole test.
        const bool hole = InsideOddResultRings(result, ringBounds, Geometry::ArcMidPoint(Record(e), tolerance_));
        for (size_t j = i + 1; j < order_.size() && key(order_[j]) == x0; ++j) {
            const TPiece& tied = pieces_[size_t(order_[j])];
            if (tied.Traced) continue;
            if (leftNode(tied) != start ||
                InsideOddResultRings(result, ringBounds, Geometry::ArcMidPoint(Record(tied), tolerance_)) != hole)
                return false;
        }
        const double guide = hole ? AreaRingTracing::HoleGuide : AreaRingTracing::OuterGuide;
        int32_t x = -1;
        if (!Pick(start, x, hole, -1, guide)) return false;

        // Traced first, into room for every open piece, so that the part
        // takes its vertices without growing. The signed area sums
        // GetSignedArea's terms of straight edges in its order, and the box
        // is TContourPart::GetBounds of straight edges.
        ring_.clear();
        ring_.reserve(open);
        const TDPoint& first = nodes_[size_t(start)];
        TTrace trace{start, x, 0, 0, {first.X, first.Y, first.X, first.Y}};
        for (;;) {
            if (!TraceRun(start, trace)) return false;
            if (trace.Node == start) break;
            if (!Pick(trace.Node, trace.Piece, hole, trace.Piece, 0)) return false;
        }
        const double convexity = trace.Convexity;
        const double area = trace.Area;
        const TDRect& box = trace.Box;
        ring_.front().Convexity = convexity;
        TContourPart& part = *result.NewPart();
        Geometry::TDVertexArray& vertices = part.Vertices();
        // A ring that fills at least half its room takes that room over.
        open -= ring_.size();
        vertices.Count = int32_t(ring_.size());
        if (2 * ring_.size() >= ring_.capacity())
            vertices.Items = std::move(ring_);
        else
            vertices.Items = ring_;
        part.SetClosed(true);
        if (hole ? area > 0 : area < 0) AreaRingTracing::ReverseRing(part);
        ringBounds.push_back(box);
    }
    return true;
}

} // namespace korvo
