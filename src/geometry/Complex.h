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
// lends short-lived contours. Not thread-safe: the shared cache is used by one
// thread at a time. The part-list contour of the unit Contours is a different
// class; this one always goes by ContoursAndComplex::TContour.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/XLists.h"
#include "geometry/Geomet.h"
#include "platform/Objects.h"

namespace korvo {
class TStream;
}

namespace korvo::ContoursAndComplex {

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

// Invariants: while a packed block is held both arrays are empty; once
// unpacked, VertexCount is the number of point commands and every command of
// kind 2 or 4 indexes a record in Arcs. Arc records are appended and never
// reordered; a command degraded from arc to line keeps its record (orphaned)
// until the contour is cleared or assigned. Reading operations unpack a
// packed contour, hence the mutable storage.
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
    // nil clears; a packed source is expanded into this contour and stays packed.
    void Assign(const TContour* source);
    // nil Other: IsEmpty. Same command and arc record counts, kinds, points of
    // point commands and convexities of arc commands, compared exactly.
    bool IsEqual(const TContour* other) const;

    bool IsPacked() const { return packed_ != nullptr; }
    void Unpack() const;
    void EnsureUnpacked() const { Unpack(); }

    std::span<const TContourCommandRec> GetCommandData() const;
    std::span<const TContourArcRec> GetArcData() const;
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
    // The held block unchanged, or the packed form of the commands.
    void SaveToStream(TStream& stream) const;

    // What a packed block holds, found when it is read.
    struct TBlockCounts {
        int32_t PointCommands = 0;
        int32_t Commands = 0;
        int32_t ArcCommands = 0;
    };

private:
    TContourCommandRec& Rec(int32_t index) {
        return *static_cast<TContourCommandRec*>(commands_.GetPtr(index));
    }
    const TContourCommandRec& Rec(int32_t index) const {
        return *static_cast<const TContourCommandRec*>(commands_.GetPtr(index));
    }
    TContourArcRec& Arc(uint32_t arcIndex);
    TDPoint PartStartPoint(int32_t index) const;
    void Degrade(TContourCommandRec& rec);
    void RecalcAllArcs();
    void LoadOlderForm(TStream& stream);
    bool Recalculating() const { return updateCount_ == 0; }
    void DropBlock() const;

    int32_t updateCount_ = 0;
    mutable int32_t vertexCount_ = 0;
    mutable TRecArray commands_;
    mutable TRecArray arcs_;
    // The packed block, laid out as in the stream (L1 + L2 + 8 bytes), or nil.
    mutable std::unique_ptr<uint8_t[]> packed_;
    mutable size_t packedSize_ = 0;
    mutable TBlockCounts packedCounts_;
    mutable double cachedArea_ = -1;
};

// AddCommand of every command of source inside an update bracket of dest; a
// line at index 0 of source is added as a move.
void AppendComplexCommands(TContour& dest, const TContour& source);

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
    // A lent contour is cleared and goes back to the free list; any other
    // contour is freed (nil does nothing).
    void Release(TContour* contour);

    int32_t FreeCount() const { return static_cast<int32_t>(freeList_.size()); }
    int32_t LentCount() const { return static_cast<int32_t>(lentList_.size()); }

private:
    std::vector<std::unique_ptr<TContour>> freeList_;
    std::vector<std::unique_ptr<TContour>> lentList_;
};

// The shared cache, made with 20 contours on first use and freed at exit.
TContourCache& ContourCache();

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

} // namespace korvo::ContoursAndComplex
