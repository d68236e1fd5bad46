// How two part-list contours meet: the spatial relation matrix of a prepared
// contour A against any number of contours B, and the relation lists it
// searches.
//
// The matrix: each part of a contour is a point (one vertex, open), a line
// (open) or an area ring (closed). Six location classes are told apart on
// either side (TRelationClass); a comparison fills a 6 x 6 table of the
// intersection kinds between A's classes (rows) and B's (columns), which
// collapses into a DE-9IM matrix and the relation bits. A cell is worked on
// only while it is open: requested, and below the most it can hold
// (RelationCaseTable); every loop stops once the cells it can change are
// settled. A is prepared once (TOriginalRelationContour): its points, the
// ends of its lines by the mod-2 rule, its line edges, and its area cleaned
// through a planar net that also locates points against it. Two straight
// rings that are clean, and meet only where edges cross well clear of
// everything else, are told apart, nested or crossing by one sweep over
// their edges; the cells follow from that alone. The calculator leaves such
// a ring of A unfinished until the first comparison: that sweep tests A's
// own edge pairs as well, and only a comparison it does not answer (or a
// look at A from outside) builds A's edge list or its net.
//
// The matrix is the standard DE-9IM one for contours of several rings, with
// holes, and for closed or self-touching lines: a connected piece of either
// side that the other does not touch is located by one point of it; a hole
// of either side inside the other's interior is found whether or not the
// two touch elsewhere, and so is the exterior that rings touching at points
// enclose (a piece of one side's boundary in the other's interior has the
// first side's exterior beside it); along a stretch the two boundaries
// share, a point on either side tells which interiors and exteriors meet
// there; a line's end is a boundary point even where its own lines pass
// through it.
//
// The relation lists: sets of points and of edges searched by position many
// times. They scan linearly while small; the addition that brings a list to
// its threshold fills a quadtree (16 items per node) with everything present,
// and from then on every addition goes into the tree and every search goes
// through it (removals never switch back). An edge list fills its tree on
// the first search instead, in the order of addition: the same tree, and
// none for a list that is never searched. An edge list also tells where an
// edge of another contour meets its edges (Intersect): crossing and touching
// points and the ends of common stretches, as tagged points; splitting the
// edge at them gives the tagged middle points of the free pieces between.
//
// Every test here is made within 1e-8, as a box test on points.
// Single-threaded.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/ArrayUtils.h"
#include "geometry/CleanRings.h"
#include "geometry/Contours.h"
#include "geometry/Geometry.h"
#include "geometry/QTrees.h"
#include "geometry/SpatialRelations_DE_9IM.h"
#include "geometry/TopoNets.h"
#include "platform/ComBase.h"
#include "platform/Lists.h"

namespace korvo {

constexpr double RelationTolerance = 1e-8;
// Where the lists of the relation matrix switch to their quadtree.
constexpr int32_t RelationIndexThreshold = 100;

// End modes: which end points of an edge are boundary points of its line.
constexpr uint8_t EndModeStart = 0;
constexpr uint8_t EndModeNeither = 1; // every edge of an area ring, inner edges of lines
constexpr uint8_t EndModeEnd = 2;
constexpr uint8_t EndModeBoth = 3;

inline bool StartIsBoundary(uint8_t endMode) {
    return endMode == EndModeStart || endMode == EndModeBoth;
}
inline bool EndIsBoundary(uint8_t endMode) {
    return endMode == EndModeEnd || endMode == EndModeBoth;
}

// Tags of the points Intersect produces; a positive k tags both ends of the
// k-th common stretch.
constexpr int32_t RelationTagCrossing = -1;
constexpr int32_t RelationTagTouching = -2;
// A point that only cuts: the split edge's own end points, and a boundary end
// of a list edge met on the edge (a line ending there meets the edge, but
// neither crosses nor touches it).
constexpr int32_t RelationTagCut = 0;
// Tags of the middle points of the pieces a split produces.
constexpr int32_t MiddleTagFree = -1;           // no touching point at either end
constexpr int32_t MiddleTagFromTouch = -3;      // starts at a touching point
constexpr int32_t MiddleTagToTouch = -4;        // ends at a touching point
constexpr int32_t MiddleTagBetweenTouches = -5; // starts and ends at touching points

// Contact kinds, as bits.
constexpr uint8_t RelationPointContact = 4;
constexpr uint8_t RelationOverlapContact = 8;

class TRelationVertexList {
public:
    explicit TRelationVertexList(int32_t threshold);
    TRelationVertexList(const TRelationVertexList&) = delete;
    TRelationVertexList& operator=(const TRelationVertexList&) = delete;

    int32_t Threshold() const { return threshold_; }
    bool Indexed() const { return indexed_; }
    int32_t Count() const { return points_.Count(); }
    Geometry::TPointClass* GetItem(int32_t index) const { return points_.GetItem(index); }

    Geometry::TPointClass* Add(const Geomet::TDPoint& p);
    // The first point within the tolerance of p, or nil.
    Geometry::TPointClass* Find(const Geomet::TDPoint& p);
    // Every point inside r (borders included), appended to found.
    void CollectInRect(const Geomet::TDRect& r, std::vector<Geometry::TPointClass*>& found);
    // Frees point.
    void Remove(Geometry::TPointClass* point);
    // For the first and then the last vertex of the part: removed when
    // present, else added. Shared line ends thus cancel in pairs.
    void ToggleEnds(const Contours::TContourPart& part);
    void Clear();

private:
    int32_t threshold_;
    bool indexed_ = false;
    // The tree holds the points without owning them: it goes first.
    Geometry::TPointList points_;
    TQTree tree_;
    std::vector<TQTreeNode*> nodes_;
};

class TEdgeEx : public Geometry::TEdge {
public:
    TEdgeEx(const Geomet::TDArcInfo& info, uint8_t endMode)
        : TEdge(info), EndMode(endMode),
          Bounds(Geometry::ArcIsStraight(info) ? Geometry::RectFromPoints(info.P1, info.P2)
                                               : Geometry::EdgeBounds(info)) {}
    uint8_t EndMode;
    // EdgeBounds of Info, kept for the tree and the searches (Info is not changed).
    Geomet::TDRect Bounds;
    // The connected piece of its contour (a ring, a run of joined lines)
    // the edge belongs to, where the list's owner counts them.
    int32_t Part = 0;
};

// What was found about one edge tested against one edge list.
struct TRelationEdgeStatus {
    Geomet::TDArcInfo Edge;
    // RelationPointContact and RelationOverlapContact bits.
    uint8_t ContactKind = 0;
    bool PointAtStart = false;
    bool OverlapAtStart = false;
    bool PointAtEnd = false;
    bool OverlapAtEnd = false;
    bool PointInside = false;
    bool OverlapInside = false;
    // An intersection point lies strictly inside the edge.
    bool Crossing = false;
    // Of the first and of the last free piece; the edge's ends until a split
    // finds pieces.
    Geomet::TDPoint FirstMiddle;
    Geomet::TDPoint LastMiddle;

    // Everything cleared, the edge copied in.
    void Reset(const Geomet::TDArcInfo& edge) {
        *this = TRelationEdgeStatus();
        Edge = edge;
        FirstMiddle = edge.P1;
        LastMiddle = edge.P2;
    }
};

class TRelationEdgeList {
public:
    explicit TRelationEdgeList(int32_t threshold);
    TRelationEdgeList(const TRelationEdgeList&) = delete;
    TRelationEdgeList& operator=(const TRelationEdgeList&) = delete;

    int32_t Threshold() const { return threshold_; }
    bool Indexed() const { return indexed_; }
    int32_t Count() const { return count_; }
    TEdgeEx* GetItem(int32_t index) const {
        if (index < 0 || index >= count_) RaiseListIndexError(index);
        return Item(index);
    }

    TEdgeEx* Add(const Geomet::TDArc& arc, uint8_t endMode);
    // Some edge holds p, and p is not a boundary end of that edge.
    bool ContainsPoint(const Geomet::TDPoint& p);
    // Resets status to edge and empties points, then appends what the list's
    // edges meet edge at: crossing points (-1), touching points (-2), and
    // both ends of each common stretch tagged with overlapCounter, which
    // counts on. A crossing or touching point that is a boundary end of the
    // list's edge is tagged 0 and records nothing; any other records a point
    // contact in status. A stretch always records an overlap.
    void Intersect(const Geomet::TDArcInfo& edge, int32_t& overlapCounter, TRelationEdgeStatus& status,
                   Geometry::TDPointWithDataArray& points);
    // Intersect with a fresh counter, then SplitRelationEdge.
    void SplitAgainst(const Geomet::TDArcInfo& edge, Geometry::TDPointWithDataArray& middles,
                      TRelationEdgeStatus& status);
    // Every edge whose bounds come within the tolerance of r, appended to found.
    void CollectInRect(const Geomet::TDRect& r, std::vector<TEdgeEx*>& found);
    void Clear();

private:
    static constexpr int32_t kChunk = 256;
    TEdgeEx* Item(int32_t index) const {
        return const_cast<TEdgeEx*>(&chunks_[size_t(index / kChunk)][size_t(index % kChunk)]);
    }
    // Puts the edges added since the last search into the tree, in the
    // order they came: the tree is the one incremental additions build.
    void FillTree();

    int32_t threshold_;
    bool indexed_ = false;
    // The edges in chunks that never grow past their reserve, so that an
    // edge keeps its address; cleared chunks keep their room for the next
    // contour.
    std::vector<std::vector<TEdgeEx>> chunks_;
    int32_t count_ = 0;
    // Edges [0, inTree_) are in the tree.
    int32_t inTree_ = 0;
    TQTree tree_;
    std::vector<TQTreeNode*> nodes_;
    // Working sets kept to spare allocations.
    std::vector<TEdgeEx*> candidates_;
    Geometry::TEdgeIntersector context_;
    Geometry::TDPointWithDataArray splitPoints_;
};

// Cuts status.Edge at the tagged points of Intersect into free pieces and
// fills middles with their tagged middle points, in order along the edge;
// no points, no pieces. Common stretches are passed over, and so are pieces
// whose ends lie within the tolerance. Sets status.Crossing when more than
// one piece ends at a crossing or touching point, and stores the first and
// last middle point not near the edge's ends.
void SplitRelationEdge(TRelationEdgeStatus& status, const Geometry::TDPointWithDataArray& points,
                       Geometry::TDPointWithDataArray& middles);

// ---- The relation matrix ------------------------------------------------------------------

// Location classes, the same for A (rows) and B (columns).
enum TRelationClass : uint8_t {
    rcLineEnd,      // line end points that are boundary points (boundary)
    rcAreaBoundary, // edges of area rings (boundary)
    rcPoint,        // single-vertex parts (interior)
    rcLineInterior, // edges of lines (interior)
    rcAreaInterior, // inside of the area rings (interior)
    rcExterior,     // everything else
};
constexpr int32_t RelationClassCount = 6;

// Cell values: the OR of the kinds found, then a marker where nothing was.
constexpr uint8_t RelationCellNotComputed = 1; // not requested, or a class one side lacks
constexpr uint8_t RelationCellEmpty = 2;       // computed, nothing found
constexpr uint8_t RelationCellPoint = 4;
constexpr uint8_t RelationCellLine = 8;
constexpr uint8_t RelationCellArea = 16;

// [class of A][class of B].
using TRelationCells = std::array<std::array<uint8_t, RelationClassCount>, RelationClassCount>;

// The most each cell can hold; a cell that holds it is settled.
extern const TRelationCells RelationCaseTable;

struct TRelationClassMatrix {
    TRelationCells R{};
    // Set when B touches A's boundary from one side at a point where B's
    // line or boundary does not cross it.
    bool TangentTouch = false;
};

// Relation code bits (A the prepared contour, B the other).
constexpr int32_t RelationIntersects = 1;
constexpr int32_t RelationWithin = 2;   // A within B
constexpr int32_t RelationContains = 4; // A contains B
constexpr int32_t RelationTouches = 8;

// Each DE-9IM cell from the OR of its classes (interior 2, 3, 4; boundary 0,
// 1; exterior 5): "2" for an area bit, else "1" for a line bit, else "0" for
// a point bit, else "F" (the markers read as "F").
void RelationClassMatrixToDE9IM(const TRelationClassMatrix& table, TDE9IMMatrix& matrix);
int32_t RelationMaskOfMatrix(const TDE9IMMatrix& matrix);
int32_t RelationMaskOfClassMatrix(const TRelationClassMatrix& table);

// The prepared form of A. Its lists and net are read by the calculator.
class TOriginalRelationContour {
public:
    TOriginalRelationContour();
    TOriginalRelationContour(const TOriginalRelationContour&) = delete;
    TOriginalRelationContour& operator=(const TOriginalRelationContour&) = delete;

    // Clears, then prepares a (which is not kept).
    void Prepare(const Contours::TContour& a);
    // As Prepare, but where A may be a clean ring, its edge list, the test
    // of its own edge pairs and its holes wait for Settle (a PlaceRing that
    // answers proves A clean on the way). Until then only PlaceRing and
    // Presence may be asked.
    void PrepareLazily(const Contours::TContour& a);
    // Finishes what PrepareLazily left; nothing when nothing is left.
    void Settle() {
        if (ringPending_) SettleRing();
    }
    void Clear();
    // Against A's area: 0 outside, 1 inside, 2 on its boundary.
    int32_t LocatePoint(const Geomet::TDPoint& p);

    // How a ring of B lies against A where one sweep over the edges of both
    // makes it certain: A a clean ring, the ring b straight, clean in the
    // same sense, and every edge of one apart from every edge of the other
    // or crossing it well clear of everything else.
    enum class TRingPlace { Uncertain, Apart, AInsideB, BInsideA, Crossing };
    TRingPlace PlaceRing(const Contours::TContourPart& b);

    // The closed parts rebuilt through the area net, with a hole flag per part.
    const Contours::TContour& Area() const { return *area_; }
    const TBooleanArray& Holes() const { return holes_; }
    // Searching a list builds working sets in it: the lists are not const.
    TRelationVertexList& Points() { return points_; }
    TRelationVertexList& LineEnds() { return lineEnds_; }
    TRelationEdgeList& LineEdges() { return lineEdges_; }
    TRelationEdgeList& AreaEdges() { return areaEdges_; }
    const TRelationEdgeList& LineEdges() const { return lineEdges_; }
    const TRelationEdgeList& AreaEdges() const { return areaEdges_; }
    // 1 in the rows of the classes A has.
    const TRelationCells& Presence() const { return presence_; }
    // For each connected piece of A's lines (of its area boundary), the
    // index of one of its edges in LineEdges (AreaEdges); TEdgeEx.Part
    // indexes these.
    const std::vector<int32_t>& LinePieces() const { return linePieces_; }
    const std::vector<int32_t>& AreaPieces() const { return areaPieces_; }

private:
    void PrepareLines(const Contours::TContour& a);
    // Straight lines whose edges keep apart but for joined edges at their
    // joint are what the net would make of them: each line a piece of its
    // own, its edges as they stand. False (nothing kept) otherwise.
    bool TakeCleanLines(const Contours::TContour& lines);
    void PrepareArea(const Contours::TContour& a);
    void SettleRing();
    void FillPresence();
    // A that is one straight-edged ring the net may leave as it stands: its
    // vertices as the area's ring, turned as the net turns it. False
    // (nothing kept) when the ring cannot be clean or its start is uncertain.
    bool TakeRing(const Contours::TContour& a);
    // A whose closed parts (none, one or a few) are straight rings that the
    // net would leave as they stand, apart from each other: the area takes
    // them as they came, outer rings clockwise and holes counter-clockwise,
    // and the net waits for a point near them. False (nothing kept) otherwise.
    bool TakeCleanRings(const Contours::TContour& a);
    // The taken ring's edge list and holes; false when it is not clean.
    bool FinishCleanRing();
    bool CleanRingEdges();
    ComPtr<Contours::TContour> RingAsItCame() const;
    // The area net of A's ring, built on the first point near the ring.
    void BuildRingNet();

    ComPtr<Contours::TContour> area_;
    TBooleanArray holes_;
    TRelationVertexList points_{RelationIndexThreshold};
    TRelationVertexList lineEnds_{RelationIndexThreshold};
    TRelationEdgeList lineEdges_{RelationIndexThreshold};
    TRelationEdgeList areaEdges_{RelationIndexThreshold};
    TopoNets::TTopoNet areaNet_;
    // The net of A's lines, kept with its room between preparations.
    TopoNets::TTopoNet linesNet_;
    // Set when the area came from FinishCleanRing: areaNet_ stays empty
    // until a point near the ring needs it, built then from A's ring as it
    // came: the area's vertices from ringStart_ on, backwards when
    // ringReversed_.
    bool cleanRing_ = false;
    // Set when the area came from TakeCleanRings: areaNet_ stays empty until
    // a point near a ring needs it, built then from the area.
    bool cleanRings_ = false;
    bool ringNetBuilt_ = false;
    // A's ring taken, not yet settled; proven clean by a ring sweep.
    bool ringPending_ = false;
    bool ringProvenClean_ = false;
    int32_t ringStart_ = 0;
    bool ringReversed_ = false;
    // The area's part for a clean ring, kept with its room.
    ComPtr<Contours::TContourPart> ringPart_;
    Geomet::TDRect ringBounds_;
    std::vector<TEdgeEx*> rayEdges_;
    std::vector<CleanRings::TEdge> sweep_;
    // PlaceRing's working sets: b's vertices (during the call), both rings'
    // edges for the sweep, and the crossings.
    struct TRingCrossing {
        int32_t EdgeOfA;
        int32_t EdgeOfB;
        double AlongA; // 0 at the edge's start, 1 at its end
        double AlongB;
    };
    bool RingPairSweep(int32_t vertices);
    bool RingCrossingsClear(bool alongA);
    // The straight edge of A's ring (of b) from its vertex index.
    Geomet::TDArcInfo EdgeOfA(int32_t index) const;
    Geomet::TDArcInfo EdgeOfB(int32_t index) const;
    const Geometry::TDVertex* verticesOfB_ = nullptr;
    int32_t countOfB_ = 0;
    std::vector<CleanRings::TEdge> pairEdges_;
    std::vector<TRingCrossing> crossings_;
    TRelationCells presence_{};
    std::vector<int32_t> linePieces_;
    std::vector<int32_t> areaPieces_;
};

// The straight edges of a set of rings in horizontal bands: a point well
// clear of every edge, whose ray's line passes no vertex near, is located by
// the edges its ray crosses, read from its own band alone.
class TRingBands {
public:
    // False (nothing kept) when a ring has an arc or fewer than three vertices.
    bool Build(const Contours::TContour& rings, const Geomet::TDRect& bounds, double clearance);
    void Clear();
    bool Built() const { return !offsets_.empty(); }
    // 0 outside, 1 inside; -1 when p lies within the clearance of an edge or
    // of the height of a vertex.
    int32_t Locate(const Geomet::TDPoint& p) const;

private:
    struct TSegment {
        Geomet::TDPoint P1;
        Geomet::TDPoint P2;
    };
    int32_t BandOf(double y) const;

    double bottom_ = 0;
    double height_ = 1;
    double clearance_ = 0;
    std::vector<TSegment> segments_;
    // Band b holds items_[offsets_[b] .. offsets_[b + 1]), indexes into segments_.
    std::vector<int32_t> offsets_;
    std::vector<int32_t> items_;
};

class TSpatialRelationMatrixCalculator {
public:
    TSpatialRelationMatrixCalculator();
    TSpatialRelationMatrixCalculator(const TSpatialRelationMatrixCalculator&) = delete;
    TSpatialRelationMatrixCalculator& operator=(const TSpatialRelationMatrixCalculator&) = delete;

    // Prepares a; may be called again to replace it.
    void SetContour(const Contours::TContour& a);
    // Compares the prepared A with b, every cell requested. Calls are
    // independent; b is read, never changed, and not referenced afterwards
    // beyond the next call.
    void Calculate(const Contours::TContour& b, TRelationClassMatrix& result);
    // A as prepared, settled first.
    const TOriginalRelationContour& Original() const {
        original_.Settle();
        return original_;
    }
    // The last comparison was answered by TOriginalRelationContour::PlaceRing.
    bool ByRingSweep() const { return byRingSweep_; }

private:
    // The status pair of one edge of B: against A's lines and A's area edges.
    struct TEdgeStatusPair {
        TRelationEdgeStatus Line;
        TRelationEdgeStatus Area;
    };

    bool IsOpen(int32_t a, int32_t b) const {
        return mask_[size_t(a)][size_t(b)] != 0 &&
               matrix_.R[size_t(a)][size_t(b)] != RelationCaseTable[size_t(a)][size_t(b)];
    }
    void Compare(const Contours::TContour& b);
    // The cells of a ring B against a clean ring A, from PlaceRing alone.
    bool CompareRings(const Contours::TContour& b);
    // B part by part against A's lists and area.
    void ComparePieces(const Contours::TContour& b);
    void RequestCells(const Contours::TContour& b);
    void PointOfB(const Geomet::TDPoint& p, int32_t c);
    void EdgesOfB(const Contours::TContourPart& part, int32_t c);
    void OneEdgeOfB(const Geomet::TDArcInfo& e, int32_t c, uint8_t endMode, TEdgeStatusPair& statuses,
                    bool& located);
    void PointsOfAOnEdge(TRelationVertexList& list, int32_t a, const Geomet::TDArcInfo& e, int32_t c,
                         uint8_t endMode);
    // Locates the middle point m of a piece of an edge of class c in A.
    int32_t LocatePieceOfB(const Geomet::TDPoint& m, int32_t c, bool& located);
    bool OnLinesOfA(const Geomet::TDPoint& p);
    // Clears status.Crossing (of an edge of B's lines) where only B's own
    // line ends cross or touch it.
    void CrossingApartFromEnds(TRelationEdgeStatus& status, const Geometry::TDPointWithDataArray& points);
    void JointOfB(const TEdgeStatusPair& previous, const TEdgeStatusPair& current, int32_t c);
    // What only lines need is kept out of line: the joints of rings stay lean.
    [[gnu::noinline]] void JointOfLineOfB(const TEdgeStatusPair& previous, const TEdgeStatusPair& current);
    // The ends of a line of B, from the statuses_ of its n edges.
    [[gnu::noinline]] void EndsOfLineOfB(int32_t n, bool startIsBoundary, bool endIsBoundary);
    void TangentAtJoint(const TRelationEdgeStatus& previous, const TRelationEdgeStatus& current);
    // On A's lines but not at one of their boundary points.
    bool OnLineInteriorOfA(const Geomet::TDPoint& p);
    // The points beside each common stretch of B's boundary with A's.
    void AddSideSamples(const Geomet::TDArcInfo& e, const Geometry::TDPointWithDataArray& points);
    void PointsOfA(TRelationVertexList& list, int32_t a, const Contours::TContour& b);
    void EdgesOfA(TRelationEdgeList& list, const std::vector<int32_t>& pieces, int32_t a);
    // Against B's area contour, by way of its bounds.
    int32_t LocateInAreaOfB(const Geomet::TDPoint& p);
    void Holes();
    void SideCells();
    void ExteriorsBesideBoundaries();
    template <typename Wanted>
    bool SomePieceWhere(TRelationEdgeList& list, const Geomet::TDArcInfo& e, Wanted wanted);
    void DeriveAreaCells();
    void Mark();

    // Settling A on a look from outside changes nothing it answers.
    mutable TOriginalRelationContour original_;
    TRelationCells mask_{};
    TRelationCells savedMask_{};
    TRelationClassMatrix matrix_;
    bool byRingSweep_ = false;
    // The edges of B that touch A (an edge may stand there twice).
    TRelationEdgeList contactEdges_{RelationIndexThreshold};
    // B's closed parts (the parts themselves) during one comparison.
    ComPtr<Contours::TContour> areaOfB_;
    Geomet::TDRect areaOfBBounds_;
    // B's rings in bands, built on the first location in a large area.
    TRingBands bandsOfB_;
    bool bandsOfBTried_ = false;
    // Working sets of one comparison, kept to spare allocations.
    TRelationVertexList lineEndsOfB_{RelationIndexThreshold};
    std::vector<TEdgeStatusPair> statuses_;
    Geometry::TDPointWithDataArray linePoints_;
    Geometry::TDPointWithDataArray areaPoints_;
    Geometry::TDPointWithDataArray merged_;
    Geometry::TDPointWithDataArray middles_;
    Geometry::TDPointWithDataArray areaMiddles_;
    Geometry::TDPointWithDataArray recount_;
    Geometry::TDPointWithDataArray recountMiddles_;
    std::vector<Geometry::TPointClass*> nearPoints_;
    std::vector<TEdgeEx*> nearEdges_;
    std::vector<Geomet::TDArcInfo> edgesOfPart_;
    std::vector<uint8_t> piecesMet_;
    std::vector<Geomet::TDPoint> sideSamples_;
    Geometry::TEdgeIntersector context_;
};

// Owns its calculators.
class TSpatialRelationMatrixCalculatorList
    : public Geometry::TOwnedObjectList<TSpatialRelationMatrixCalculator> {};

} // namespace korvo
