// Union, intersection, difference and symmetric difference of two clean
// straight rings without a net: the common case of two large areas that
// cross a few times. The result is the one the net path builds, vertex for
// vertex: the rings are cut where they cross at the points the net's cut
// search computes, each piece between crossings is in or out of the other
// ring by alternation from one piece located by a ray, and the result rings
// are traced by the area builder's rules.
//
// It applies only where the net's answer is certain: each operand exactly
// one closed part of straight edges with finite coordinates, both rings
// clean and every two edges of different rings apart or crossing properly
// (CleanRings), the crossing points apart, every point the net locates clear
// of the other ring and of the heights of its vertices, and no tie that the
// net's order of edges would decide (a shared leftmost X, equal turns).
// Run answers false anywhere else and the caller runs the net.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CleanRings.h"
#include "geometry/Contours.h"
#include "geometry/Geometry.h"

namespace korvo {

enum class TRingOverlayOp : uint8_t { Union, Intersection, Difference, XDifference };

class TRingOverlay {
public:
    // False where the net must decide; otherwise result (cleared first) holds
    // the rings the net path would build from a and b at the tolerance (at
    // least 1e-8, as the net takes it).
    bool Run(TRingOverlayOp op, const Contours::TContour& a, const Contours::TContour& b, double tolerance,
             Contours::TContour& result);

private:
    struct TCrossing {
        int32_t EdgeA;
        int32_t EdgeB;
        Geomet::TDPoint P;
    };
    // A net edge as the net would hold it after the cuts: between two nodes,
    // along its ring's direction.
    struct TPiece {
        int32_t V1;
        int32_t V2;
        double Convexity;
        int32_t Ring;
        int32_t Edge; // the ring's edge it lies on
        bool Split;   // that edge is cut
        bool In = false;
        bool Traced = false;
    };

    bool Eligible(const Contours::TContour& a, const Contours::TContour& b);
    bool LeftmostShared() const;
    bool FindCrossings();
    void BuildPieces(int32_t ring);
    bool Classify(int32_t ring, TRingOverlayOp op);
    bool ClearOfOtherRing(const TPiece& piece, const Geomet::TDPoint& m) const;
    bool InsideOtherRing(int32_t ring, const Geomet::TDPoint& m) const;
    int32_t CertainLocation(const Contours::TContourPart& part, const Geomet::TDPoint& p) const;
    bool InsideOddResultRings(const Contours::TContour& result, const std::vector<Geomet::TDRect>& bounds,
                              const Geomet::TDPoint& p) const;
    bool Build(Contours::TContour& result);
    // A ring being traced: the node reached and the piece it was reached
    // by, the convexity of that piece from the node before, and the signed
    // area and box of the vertices so far.
    struct TTrace {
        int32_t Node;
        int32_t Piece;
        double Convexity;
        double Area;
        Geomet::TDRect Box;
    };
    bool TraceRun(int32_t start, TTrace& trace);
    bool Pick(int32_t node, int32_t& chosen, bool hole, int32_t from, double guide) const;
    // The pieces of one ring, First .. End - 1, in order along it, and the
    // pieces before and after one of them.
    struct TRingSpan {
        int32_t First;
        int32_t End;

        int32_t Before(int32_t piece) const { return (piece == First ? End : piece) - 1; }
        int32_t After(int32_t piece) const { return piece + 1 == End ? First : piece + 1; }
    };
    TRingSpan SpanOf(int32_t ring) const;
    // The pieces before and after a piece along its ring.
    int32_t PieceBefore(int32_t piece) const;
    int32_t PieceAfter(int32_t piece) const;
    Geomet::TDArcInfo Record(const TPiece& piece) const;

    double tolerance_ = 0;
    double clearance_ = 0;
    const Contours::TContourPart* parts_[2] = {};
    int32_t counts_[2] = {};
    std::vector<CleanRings::TEdge> edges_;
    // Eligible's box of both rings' vertices, and how many vertices have
    // its least X.
    Geomet::TDRect box_;
    int32_t leftmostCount_ = 0;
    // Per ring: every vertex's convexity is +0 (Eligible allows only zeros).
    bool plusZeros_[2] = {};
    std::vector<TCrossing> crossings_;
    // Node points: ring A's vertices, ring B's vertices, then the crossings.
    std::vector<Geomet::TDPoint> nodes_;
    // Per ring: the crossings on each edge in order along it (first, count).
    std::vector<int32_t> cutStart_[2];
    std::vector<int32_t> cuts_[2];
    std::vector<TPiece> pieces_;
    int32_t firstPiece_[2] = {};
    // The piece leaving each node along each ring through it: a vertex's at
    // its node, crossing k's along ring r at counts_[0] + counts_[1] + r *
    // (crossing count) + k. A ring's pieces run along it, so the piece
    // arriving at a node is the one before (the last for the first).
    std::vector<int32_t> leaving_;
    // Classify's pieces of one chain near the longest so far and their
    // squared lengths.
    std::vector<double> lengthsSq_;
    std::vector<int32_t> nearPieces_;
    // The heights of a ring's nodes (its vertices and the crossings) in
    // buckets of equal height, one for about four heights: a question reads the
    // buckets its band meets.
    struct THeights {
        std::vector<double> Items;
        std::vector<uint32_t> Start;
        double Bottom = 0;
        double Scale = 0;
        // The least and greatest height of the ring's vertices, set before
        // Build.
        double Lowest = 0;
        double Highest = 0;

        void Build(const Contours::TContourPart& part, const std::vector<TCrossing>& crossings);
        size_t BucketOf(double y) const;
        // Some height lies within reach of y.
        bool AnyWithin(double y, double reach) const;
    };
    THeights heights_[2];
    // The operation Run was asked for.
    TRingOverlayOp op_ = TRingOverlayOp::Union;
    std::vector<int32_t> order_;
    std::vector<CleanRings::TKeyed> keyed_;
    std::vector<Geometry::TDVertex> ring_;
};

} // namespace korvo
