// The command-list contour, the form in which shapes are stored, drawn and
// edited: a list of commands (move, line, arc, close with a line, close with
// an arc) with one arc record per arc command caching the arc's centre, sweep
// and radius. Its packed stream form is part of every stored shape:
//
//   Int32 L1, L1 bytes of points (the point commands in order, X then Y as
//   doubles, 16 bytes each), Int32 L2, L2 bytes of runs. A run is a kind byte
//   and a count byte n for kinds 0-2 (for kind 2 followed by n convexities),
//   or one byte for kind 3, one byte and a convexity for kind 4.
//
// A contour read from a stream keeps that block until something needs its
// commands and writes it back untouched when saved before. The contour cache
// lends short-lived contours.
//
// The commands are walked by four enumerators (vertices, edges, parts and
// segments of non-zero length) on which the queries rest: bounds, point
// location by ray crossings, hit test, picking, area and length. The unit's
// working contour is cut to a rectangle so that very large shapes can be
// drawn and edited (ClipWorkContourByRect).
//
// Not thread-safe: the shared cache and the two working contours of the
// clipping are unit-level objects, so contours are built, clipped and
// borrowed by one thread at a time. The part-list contour of the unit
// Contours is a different class; this one always goes by
// ContoursAndComplex::TContour.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/XLists.h"
#include "geometry/Geomet.h"
#include "platform/Objects.h"

namespace korvo {
class TSharedMemoryStream;
class TStream;
}

namespace korvo::ContoursAndComplex {

using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geomet::TDRect;

// Command kinds. Kinds 0-2 are the point commands, each adding one vertex.
constexpr uint8_t cmdMove = 0;
constexpr uint8_t cmdLine = 1;
constexpr uint8_t cmdArc = 2;
constexpr uint8_t cmdCloseLine = 3;
constexpr uint8_t cmdCloseArc = 4;

inline bool IsPointCommand(uint8_t kind) {
    return kind <= cmdArc;
}
inline bool IsArcCommand(uint8_t kind) {
    return kind == cmdArc || kind == cmdCloseArc;
}
inline bool IsClosingCommand(uint8_t kind) {
    return kind == cmdCloseLine || kind == cmdCloseArc;
}

// The "no arc record" value of TContourCommandRec::ArcIndex.
constexpr uint32_t kNoArc = 0xFFFFFFFF;

// A command as handed in and out; Convexity is 0 for kinds 0, 1 and 3.
struct TContourCommand {
    uint8_t Kind = cmdMove;
    TDPoint Point;
    double Convexity = 0;
};

// A stored command. ArcIndex selects the arc record of kinds 2 and 4 and is
// kNoArc for the others. The point of a closing command carries no meaning.
struct TContourCommandRec {
    TDPoint Point;
    uint32_t ArcIndex = kNoArc;
    uint8_t Kind = cmdMove;
};

// The arc record of an arc command: its convexity and the cached centre,
// signed sweep and radius (valid for a curved convexity only).
struct TContourArcRec {
    double Convexity = 0;
    TDPoint Center;
    double Sweep = 0;
    double Radius = 0;
};

// Equal kinds and: moves and lines the same point, arcs the same point and
// convexity, close-arcs the same convexity; two close-lines are always equal.
bool ContourCommandsEqual(const TContourCommand& a, const TContourCommand& b);

TContourCommand MoveToCommand(const TDPoint& p);
TContourCommand LineToCommand(const TDPoint& p);
TContourCommand ArcToCommand(const TDPoint& p, double convexity);
TContourCommand CloseLineCommand();
TContourCommand CloseArcCommand(double convexity);

// What TContour::HitTest found at a point; the flags it takes.
constexpr int32_t kHitVertex = 0;
constexpr int32_t kHitEdge = 1;
constexpr int32_t kHitInside = 2;
constexpr int32_t kHitNothing = 3;
constexpr int32_t kHitTestVertices = 1;
constexpr int32_t kHitTestEdges = 2;
constexpr int32_t kHitTestInside = 4;

// Kind is one of kHit*; Index is the command of the vertex or the command
// that ends the edge.
struct TContourHit {
    int32_t Kind = kHitNothing;
    int32_t Index = 0;
    TDPoint Point;
};

// Invariants: the command and arc records live in a part of their own, made
// at the first unpack or change and freed by Clear, so that a contour that
// stays packed costs little; while a packed block is held there is no such
// part. Once unpacked, VertexCount is the number of point commands and every
// command of kind 2 or 4 indexes a record in Arcs. Arc records are appended
// and never reordered; a command degraded from arc to line keeps its record
// (orphaned) until the contour is cleared or assigned. Reading operations
// unpack a packed contour, hence the mutable storage.
class TContour : public TObject {
public:
    TContour();
    ~TContour() override;
    TContour(const TContour&) = delete;
    TContour& operator=(const TContour&) = delete;

    void Changed() { cachedArea_ = -1; }
    // The area kept by the area query; -1 when not computed since the last change.
    double CachedArea() const { return cachedArea_; }

    // Changes inside a bracket leave the arc records alone; the EndUpdate
    // that brings the count back to 0 recomputes all of them.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int32_t UpdateCount() const { return updateCount_; }

    void Clear();
    // Clear, but arrays of at most keptCommands records keep their room for
    // the next contour held here.
    void Empty(int32_t keptCommands);
    // nil clears; a packed source is expanded into this contour and stays packed.
    void Assign(const TContour* source);
    // nil Other: IsEmpty. Same command and arc record counts, kinds, points of
    // point commands and convexities of arc commands, compared exactly.
    bool IsEqual(const TContour* other) const;

    bool IsPacked() const { return packed_ != nullptr; }
    void Unpack() const {
        if (packed_) DecodeBlock();
    }
    void EnsureUnpacked() const { Unpack(); }

    // The records in place; valid until the next change.
    std::span<const TContourCommandRec> GetCommandData() const {
        Unpack();
        if (!records_) return {};
        const TRecArray& commands = records_->Commands;
        return {static_cast<const TContourCommandRec*>(static_cast<const void*>(commands.Data())),
                size_t(commands.Count())};
    }
    std::span<const TContourArcRec> GetArcData() const {
        Unpack();
        if (!records_) return {};
        const TRecArray& arcs = records_->Arcs;
        return {static_cast<const TContourArcRec*>(static_cast<const void*>(arcs.Data())),
                size_t(arcs.Count())};
    }
    bool HasArcs() const;
    bool IsEmpty() const;
    int32_t GetVertexCount() const;
    int32_t GetCommandCount() const;
    // Raises "Нет команды с таким индексом" outside the commands.
    TContourCommand GetCommand(int32_t index) const;
    // Indexes checked by the record array.
    uint8_t GetCommandKind(int32_t index) const;
    TDPoint GetCommandPoint(int32_t index) const;

    // Returns the new index. Arc records of arc commands are always appended.
    int32_t AddCommand(const TContourCommand& command);
    void InsertCommand(int32_t index, const TContourCommand& command);
    void DeleteCommand(int32_t index);
    // Delete and insert when the command differs; returns whether it did.
    bool ReplaceCommand(int32_t index, const TContourCommand& command);
    bool SetCommand(int32_t index, const TContourCommand& command) { return ReplaceCommand(index, command); }
    void SetCommandPoint(int32_t index, const TDPoint& p);
    // Only for arc commands; any other index raises as an invalid index.
    void SetCommandConvexity(int32_t index, double convexity);

    int32_t MoveTo(const TDPoint& p);
    int32_t LineTo(const TDPoint& p);
    int32_t ArcTo(const TDPoint& p, double convexity);
    int32_t CloseLine();
    int32_t CloseArc(double convexity);
    // (X1, Y1), (X2, Y1), (X2, Y2), (X1, Y2), closed with a line or back to the start.
    void AddRect(const TDRect& r, bool closed);
    // Two counter-clockwise half circles from (cx - r, cy).
    void AddCircle(const TDPoint& centre, bool closed, double radius);

    // The arc record of the arc command at index from its edge; a centre that
    // cannot be computed degrades the command to a line (or close-line).
    void RecalcArc(int32_t index);
    // After a command of the given kind was inserted, deleted or changed at index.
    void RecalcArcsAround(int32_t index, uint8_t kind);

    // Below stream version 262 the older form through the builders, else the
    // packed block, validated and kept undecoded. Bad data raises EReadError.
    void LoadFromStream(TStream& stream);
    // The same from a block in memory, the packed form kept as a share of it.
    void LoadFromStream(TSharedMemoryStream& stream);
    // The held block unchanged, or the packed form of the commands.
    void SaveToStream(TStream& stream) const;

    // ---- Queries (they unpack first) ----
    // All points whose coordinates are numbers and the bulges of the arcs
    // between them; false when no point was taken.
    bool GetBounds(TDRect& r) const;
    // Closed parts only: 2 on an edge (within tol), else 1 inside by the
    // odd-even rule over the parts' ray crossings, 0 outside.
    int32_t LocatePoint(const TDPoint& p, double tol) const;
    // Flags kHitTest*, tried in that order: the first vertex near p (a box
    // test), else the first edge within tol, else inside (located at 1e-9).
    // Hit.Kind is kHitNothing when nothing was found; Index and Point are
    // set for a vertex or an edge only.
    void HitTest(const TDPoint& p, int32_t flags, TContourHit& hit, double tol) const;
    // kHitVertex with the distance to the first vertex near p, kHitEdge with
    // that to the first edge nearer than tol, kHitInside with the area, or
    // kHitNothing with the distance to the last edge (the largest double
    // when there is none). With withInside, the vertices and edges of closed
    // parts (a closing command before the next move) are not picked by
    // distance.
    int32_t PickDistance(const TDPoint& p, bool withInside, double& dist, double tol) const;
    // Rings that are not holes minus the holes; kept until the next change.
    double GetArea() const;
    // Sum of the edges' lengths.
    double GetLength() const;

    // What a packed block holds, found when it is read.
    struct TBlockCounts {
        int32_t PointCommands = 0;
        int32_t Commands = 0;
        int32_t ArcCommands = 0;
    };

private:
    // The unpacked form.
    struct TRecords {
        TRecArray Commands{sizeof(TContourCommandRec)};
        TRecArray Arcs{sizeof(TContourArcRec)};
        int32_t VertexCount = 0;
    };
    // Unpacks; an empty contour without records reads as empty ones.
    const TRecords& Records() const;
    // Unpacks, making the records when there are none.
    TRecords& Writable();
    TContourCommandRec& Rec(int32_t index) {
        return *static_cast<TContourCommandRec*>(records_->Commands.GetPtr(index));
    }
    const TContourCommandRec& Rec(int32_t index) const {
        return *static_cast<const TContourCommandRec*>(Records().Commands.GetPtr(index));
    }
    TContourArcRec& Arc(uint32_t arcIndex);
    TDPoint PartStartPoint(int32_t index) const;
    void Degrade(TContourCommandRec& rec);
    void RecalcAllArcs();
    void LoadOlderForm(TStream& stream);
    void LoadSharedBlock(TSharedMemoryStream& stream);
    // Keeps a block of size bytes after checking it whole.
    void KeepBlock(std::shared_ptr<const uint8_t[]> block, size_t size);
    // The held block's size, from its section lengths.
    size_t PackedSize() const;
    bool Recalculating() const { return updateCount_ == 0; }
    void DropBlock() const;
    void DecodeBlock() const;

    // The output of the rectangle clipping (ComplexClip.cpp) is appended
    // with arc records it already knows, into arrays that keep their capacity.
    friend class TClipWriter;
    // Exchanges everything but the update count with other.
    void SwapContents(TContour& other) noexcept;
    // Empties both arrays keeping their capacity, with room for n commands.
    void ResetForAppend(int32_t n);
    // Appends a command; an arc command takes arc as its record (its centre,
    // sweep and radius are trusted, not computed).
    void AppendKnown(uint8_t kind, const TDPoint& point, const TContourArcRec* arc);

    int32_t updateCount_ = 0;
    mutable TBlockCounts packedCounts_;
    // nil while packed, and while empty before the first change.
    mutable std::unique_ptr<TRecords> records_;
    // The packed block, laid out as in the stream (L1 + L2 + 8 bytes), or
    // nil; never changed, so it may be a share of the block it was read from.
    mutable std::shared_ptr<const uint8_t[]> packed_;
    mutable double cachedArea_ = -1;
};

// AddCommand of every command of source inside an update bracket of dest; a
// line at index 0 of source is added as a move.
void AppendComplexCommands(TContour& dest, const TContour& source);

// The room a contour given back to a TContourCache keeps: the commands of
// the objects of a map, one after another, without allocating.
inline constexpr int32_t kContourCacheKeptCommands = 4096;

// A pool of contours for short-lived use. Contours in either list belong to
// the cache. A contour lent while the free list was empty belongs to nobody
// until Release frees it.
class TContourCache : public TObject {
public:
    explicit TContourCache(int32_t initialCount);
    ~TContourCache() override;
    TContourCache(const TContourCache&) = delete;
    TContourCache& operator=(const TContourCache&) = delete;

    // An empty contour: the last free one, or a new one when none is free.
    TContour* Acquire();
    TContour* AcquireCopy(const TContour* source);
    TContour* AcquireCircle(const TDPoint& centre, bool closed, double radius);
    TContour* AcquireRect(const TDRect& r, bool closed);
    // A lent contour is emptied (Empty with kContourCacheKeptCommands) and
    // goes back to the free list; any other contour is freed (nil does nothing).
    void Release(TContour* contour);

    int32_t FreeCount() const { return static_cast<int32_t>(freeList_.size()); }
    int32_t LentCount() const { return static_cast<int32_t>(lentList_.size()); }

private:
    std::vector<std::unique_ptr<TContour>> freeList_;
    std::vector<std::unique_ptr<TContour>> lentList_;
};

// The shared cache, made with 20 contours on first use and freed at exit.
TContourCache& ContourCache();

// The two working contours of the rectangle clipping, made on first use and
// freed at exit: callers assign their contour to WorkContour, clip, and take
// the result from it before the next clip. ScratchContour holds the input of
// each cut.
TContour& WorkContour();
TContour& ScratchContour();

// Borrows a contour for a scope and gives it back when the scope ends.
class TBorrowedContour {
public:
    explicit TBorrowedContour(TContourCache& cache = ContourCache())
        : cache_(cache), contour_(cache.Acquire()) {}
    ~TBorrowedContour() { cache_.Release(contour_); }
    TBorrowedContour(const TBorrowedContour&) = delete;
    TBorrowedContour& operator=(const TBorrowedContour&) = delete;

    TContour& operator*() const { return *contour_; }
    TContour* operator->() const { return contour_; }
    TContour* Get() const { return contour_; }

private:
    TContourCache& cache_;
    TContour* contour_;
};

// ---- Edges ----------------------------------------------------------------------
// An edge is a TDArcInfo: P1, P2 and a convexity, with the centre, sweep and
// radius meaningful only when it is curved (Geomet::ArcIsCurved).

// A growable array of edges: Items.size() is the capacity, Count are in use.
struct TEdgeList {
    std::vector<TDArcInfo> Items;
    int32_t Count = 0;

    // Capacity max(n, 0), Count 0.
    void SetCapacity(int32_t n);
    // Doubles the capacity when full (from 1); returns the index.
    int32_t Add(const TDArcInfo& edge);
    // Indexes checked against Count.
    const TDArcInfo& GetItem(int32_t i) const;
    // The edge before i, the last one for i <= 0.
    const TDArcInfo& GetPrev(int32_t i) const;
    int32_t GetCount() const { return Count; }
};

// P1, P2 and the convexity; a curved one (|c| > 1e-15) gets its centre,
// sweep and radius, or becomes straight when they cannot be computed.
void MakeArcInfo(const TDPoint& p1, const TDPoint& p2, TDArcInfo& info, double convexity);
// Distance from p to the edge p1-p2 with the arc fields of arc (nil for a
// straight edge): to the circle within the sweep, else to the nearer end.
double DistanceToArcInfo(const TDPoint& p, const TDPoint& p1, const TDPoint& p2, const TContourArcRec* arc);

double DistanceToEdge(const TDArcInfo& edge, const TDPoint& p);
// The point of the edge nearest to p.
TDPoint NearestPointOnEdge(const TDArcInfo& edge, const TDPoint& p);
// Direction of travel at either end; an arc's is its tangent, not brought
// into [0, 2pi).
double EdgeStartDirection(const TDArcInfo& edge);
double EdgeEndDirection(const TDArcInfo& edge);
// The ends and, for an arc, every quarter point of its circle that the sweep passes.
void EdgeBounds(const TDArcInfo& edge, TDRect& r);
double EdgeLength(const TDArcInfo& edge);
// False when a curved edge has no centre.
bool EdgeMidPoint(const TDArcInfo& edge, TDPoint& m);

// ---- Enumerators ----------------------------------------------------------------
// Plain values on the caller's stack: First, then while not Eof work on the
// current item and call Next (First and Next return whether there is one).
// The contour must not change during a walk; every step reads the commands
// afresh and checks its indexes against them, so a changed contour ends the
// walk or raises instead of reading outside the records. A start index
// outside the commands puts an enumerator at its end.

// The point commands from an index on; closing commands are passed over.
struct TContourVertexEnum {
    TDPoint Point;
    const TContour* Contour = nullptr;
    int32_t Index = -1; // the current point command

    bool First(const TContour& contour, int32_t index);
    bool Next();
    bool Eof() const;
};

// The edges ending at the commands from an index on. An edge runs from the
// point before its command (the part start's after a closing command) to the
// command's point (the part start's for a closing command). With
// SkipDegenerate, edges of no length are passed over, and the line and arc
// commands that repeat an edge's end belong to that edge.
struct TContourEdgeEnum {
    TDArcInfo Edge;
    const TContour* Contour = nullptr;
    int32_t Index = -1;      // the walk's command: the edge's command or the last repeat of its end
    int32_t PartStart = -1;  // the current part's first command, -1 until found
    int32_t FirstIndex = -1; // the command of the edge's start
    int32_t LastIndex = -1;  // the command of its end (the part start for a closing edge)
    int32_t EdgeIndex = -1;  // the line, arc or closing command that ends the edge
    bool SkipDegenerate = false;

    bool First(const TContour& contour, int32_t index, bool skipDegenerate);
    bool Next();
    bool Eof() const;
    // No edge of the part came before this one.
    bool IsFirstOfPart() const { return firstOfPart_; }
    // The walk's command is the last one or a closing command, or the next
    // command is a move (or, skipping, a closing command of no length).
    bool IsLastOfPart() const;
    // The edge is the closing edge of its part.
    bool IsClosing() const { return closing_; }

private:
    int32_t FindPartStart(std::span<const TContourCommandRec> recs, int32_t index);

    bool partBegins_ = false; // no edge of the current part taken yet
    bool firstOfPart_ = false;
    bool closing_ = false;
};

// The parts from the one that holds an index on. A part runs from a move
// (or the command after a closing command, or command 0) over lines and
// arcs to a closing command, before the next move, or to the last command.
struct TContourPartEnum {
    const TContour* Contour = nullptr;
    int32_t FirstIndex = 0;
    int32_t LastIndex = -1;
    bool Closed = false;

    bool First(const TContour& contour, int32_t index);
    // The part that starts at start.
    bool SetRange(int32_t start);
    bool Next() { return SetRange(LastIndex + 1); }
    bool Eof() const { return LastIndex < FirstIndex; }
};

// The edges of non-zero length in command order, with part flags, for
// drawing: commands that add no length are passed over, and a closing
// command of no length marks the segment before it as closing.
struct TContourSegmentEnum {
    TDArcInfo Segment;
    const TContour* Contour = nullptr;
    int32_t FirstPoint = -1; // the current part's first point command
    int32_t PrevPoint = -1;  // the last point command passed
    int32_t Index = 0;       // the next command to read

    bool First(const TContour& contour);
    bool Next();
    // Passes over the commands that add no length after the segment.
    void Seek();
    bool Eof() const { return !found_; }
    // The segment is the first of its part.
    bool AtPartStart() const { return found_ && partStart_; }
    bool AtPartEnd() const { return !found_ || partEnd_; }
    bool IsClosing() const { return closing_; }

private:
    bool found_ = false;
    bool partStart_ = false;
    bool partEnd_ = false;
    bool closing_ = false;
};

// Crossings of the ray from p towards +X with the edges of a closed part (0
// for an open one). A crossing at a vertex counts when the ring passes
// through the ray's line there, not when it turns back; straight edges lying
// flat on the line (within the tolerance) are passed over and decided by the
// edges on either side; an arc touching the line at its top or bottom does
// not count.
int32_t CountEdgeRayCrossings(const TContourPartEnum& part, const TDPoint& p, double tolerance);

// ---- Rectangle clipping ---------------------------------------------------------

// Cuts WorkContour to the sides of clip that bounds (WorkContour's bounds)
// crosses, one side at a time; WorkContour is left alone when bounds lies
// within clip. Arcs stay arcs; a ring cut by a side is closed along it.
void ClipWorkContourByRect(const TDRect& clip, const TDRect& bounds);
// Rebuilds WorkContour from ScratchContour, keeping the side of the line
// X = c (vertical) or Y = c towards greater or smaller values.
void ClipWorkContourBySide(bool vertical, bool keepGreater, double c);

} // namespace korvo::ContoursAndComplex
