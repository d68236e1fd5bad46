// The part-list contour, the working form of the contour algorithms: a
// counted list of parts, each a ring or a polyline of vertices whose edges are
// straight segments or circular arcs. Shapes are stored and drawn as command
// lists (ContoursAndComplex::TContour); the unit ContoursAndComplex converts
// between the two forms.
//
// A vertex carries the convexity of the edge that ends at it: edge i runs from
// vertex i to vertex i + 1 with vertex i + 1's convexity, and the closing edge
// of a closed part (index VertexCount - 1) runs back to vertex 0 with vertex
// 0's convexity, which means nothing in an open part. A part has VertexCount
// edges when closed, VertexCount - 1 when open. Parts are neither ordered nor
// marked: whether a ring is a hole follows from geometry (HoleCalculators.h).
// Point location answers 0 outside, 1 inside, 2 on the border, by the odd-even
// rule over the parts.
//
// Thresholds and helpers are those of unit Geometry (straight when
// |convexity| <= 1e-10; tolerances are box tests). The enumerators hold
// uncounted references and must not outlive their part or contour. Not
// thread-safe.
#pragma once

#include <cstdint>

#include "base/RefObjects.h"
#include "geometry/Geometry.h"

namespace korvo::Contours {

using Geomet::TDArc;
using Geomet::TDPoint;
using Geomet::TDRect;
using Geometry::EdgeToArc;
using Geometry::TDVertex;
using Geometry::TDVertexArray;

// The edge from vertex a to vertex b, with b's convexity.
inline TDArc EdgeBetween(const TDVertex& a, const TDVertex& b) {
    return {{a.X, a.Y}, {b.X, b.Y}, b.Convexity};
}

class TContourPart : public TRefObject {
public:
    TContourPart() = default;

    // Vertex index errors are those of the vertex array: an index at or above
    // the count fails CheckIndexUpperBound, a negative one the range check;
    // the part is unchanged.
    const TDVertexArray& Vertices() const { return vertices_; }
    TDVertexArray& Vertices() { return vertices_; }
    bool Closed() const { return closed_; }
    void SetClosed(bool closed) { closed_ = closed; }

    // Room for capacity vertices, none in use; open.
    void Clear(int32_t capacity = 0);
    void Assign(const TContourPart& source);
    // Returns the new index.
    int32_t AddVertex(const TDPoint& p, double convexity) { return vertices_.Add(p, convexity); }
    // -1 or VertexCount appends; otherwise before index. Returns index, or
    // VertexCount - 1 after an append.
    int32_t InsertVertex(int32_t index, const TDPoint& p, double convexity);
    void DeleteVertex(int32_t index) { vertices_.Delete(index); }
    const TDVertex& GetVertex(int32_t index) const { return vertices_.GetVertex(index); }
    void SetVertex(int32_t index, const TDVertex& v) { vertices_.SetVertex(index, v); }
    int32_t GetVertexCount() const { return vertices_.Count; }
    double GetConvexity(int32_t index) const { return vertices_.GetConvexity(index); }
    void SetConvexity(int32_t index, double convexity) { vertices_.SetConvexity(index, convexity); }
    const TDVertex& GetFirstVertex() const { return vertices_.GetVertex(0); }

    // From vertex index to the next (the first after the last of a closed part).
    TDArc GetEdge(int32_t index) const {
        return EdgeBetween(vertices_.GetVertex(index),
                           vertices_.GetVertex(closed_ && index == vertices_.Count - 1 ? 0 : index + 1));
    }
    // -1 for an empty open part.
    int32_t GetEdgeCount() const { return closed_ ? vertices_.Count : vertices_.Count - 1; }

    // False without vertices; arcs add the extreme points their sweep passes.
    bool GetBounds(TDRect& rect) const;
    double GetLength() const;
    // 0 when open; positive for a clockwise ring (Y up).
    double GetSignedArea() const;
    // The sign of GetSignedArea (-1, 0 or 1), mostly without the arcs' centres.
    int32_t GetAreaSign() const;
    double GetArea() const;
    int32_t LocatePoint(const TDPoint& p, double tolerance) const;

protected:
    ~TContourPart() override = default;

private:
    // Closed, all edges straight: how many edges the ray from p towards +X
    // crosses, p off the ring.
    int32_t StraightRingCrossings(const TDPoint& p) const;

    TDVertexArray vertices_;
    bool closed_ = false;
};

// A counted list of parts; index errors are the list's.
class TContourPartList : public TRefObjectList {
public:
    explicit TContourPartList(bool ownsObjects) : TRefObjectList(ownsObjects) {}
    TContourPart* Add(TContourPart* part);
    // -1 appends.
    TContourPart* Insert(int32_t index, TContourPart* part);
    TContourPart* GetItem(int32_t index) const { return static_cast<TContourPart*>(Get(index)); }
};

class TContour : public TRefObject {
public:
    TContour() = default;

    const TContourPartList& Parts() const { return parts_; }
    TContourPartList& Parts() { return parts_; }

    void Clear() { parts_.Clear(); }
    // Copies of source's parts; nil leaves the contour empty; itself does nothing.
    void Assign(const TContour* source);
    // Copies of the parts source has when the call starts (source may be this).
    void AppendParts(const TContour& source);
    // The list takes a reference; returns part.
    TContourPart* AddPart(TContourPart* part) { return parts_.Add(part); }
    // A new empty open part, appended.
    TContourPart* NewPart() { return parts_.Add(new TContourPart); }
    // -1 appends.
    void InsertPart(int32_t index, TContourPart* part) { parts_.Insert(index, part); }
    // The part's former index, or -1; the list frees the part.
    int32_t RemovePart(TContourPart* part) { return parts_.Remove(part); }
    int32_t GetPartCount() const { return parts_.Count(); }
    TContourPart* GetPart(int32_t index) const { return parts_.GetItem(index); }

    // False when no part has a vertex.
    bool GetBounds(TDRect& rect) const;
    // 2 when some part answers 2; else 1 for an odd number of parts answering 1.
    int32_t LocatePoint(const TDPoint& p, double tolerance) const;
    double GetLength() const;
    // Rings that are not holes minus the holes.
    double GetArea() const;

protected:
    ~TContour() override = default;

private:
    TContourPartList parts_{true};
};

class TContourList : public TRefObjectList {
public:
    explicit TContourList(bool ownsObjects) : TRefObjectList(ownsObjects) {}
    TContour* Add(TContour* contour);
    TContour* AddNew() { return Add(new TContour); }
    // -1 appends.
    TContour* Insert(int32_t index, TContour* contour);
    TContour* GetItem(int32_t index) const { return static_cast<TContour*>(Get(index)); }
};

// ---- Edge enumerators -----------------------------------------------------------
// First, then while not Eof work on Edge and call Next. Edges negligible at
// the tolerance (Geometry::ArcIsTiny) are passed over; a tolerance below 0
// counts as 0.

struct TPartEdgeEnum {
    TDArc Edge;
    const TContourPart* Part = nullptr;
    int32_t Index = -1;
    double Tolerance = 0;

    bool First(const TContourPart& part, double tolerance);
    bool Next();
    bool Eof() const { return !Part || Index >= Part->GetEdgeCount(); }
    bool IsLast() const { return Part && Index == Part->GetEdgeCount() - 1; }
    bool IsClosingEdge() const { return Part && Part->Closed() && IsLast(); }
    // Also passing over horizontal edges (straight, |dY| within the tolerance).
    bool FirstNonHorizontal(const TContourPart& part, double tolerance);
    bool NextNonHorizontal();
    // Closed parts: the next edge, wrapping round, that is neither negligible
    // nor horizontal; false when none but the current one is. The position
    // does not move.
    bool PeekNextNonHorizontal(TDArc& edge) const;

private:
    bool Advance(bool skipHorizontal);
    bool Skipped(const TDArc& edge, bool skipHorizontal) const;
};

// The edges of the parts from partIndex on, parts without edges passed over.
struct TContourEdgeWalker {
    TDArc Edge;
    const TContour* Contour = nullptr;
    int32_t PartIndex = 0;
    int32_t EdgeIndex = -1;
    double Tolerance = 0;

    // A negative partIndex fails an assertion.
    bool First(const TContour& contour, int32_t partIndex, double tolerance);
    bool Next();
    bool Eof() const { return !Contour || PartIndex >= Contour->GetPartCount(); }
};

// ---- Free routines ---------------------------------------------------------------

// a ends and b starts on one horizontal line (horizontal edges may lie
// between them): true when exactly one of the two leaves the line upward.
bool EdgesLeaveOnOppositeSides(const TDArc& a, const TDArc& b, double tolerance);
// The width and height of the part's bounds are both at most tolerance;
// false for a part without vertices.
bool PartFitsTolerance(const TContourPart& part, double tolerance);
// Vertex 0 of every part that has a vertex and either no edge or fits the
// tolerance; points is initialised first.
void AddStartPointsOfSmallParts(const TContour& contour, Geometry::TDPointArray& points, double tolerance);
// Clears both targets, then copies every closed part to closedParts and every
// open one to openParts.
void SplitContourPartsByClosed(const TContour& source, TContour& openParts, TContour& closedParts);
inline void PointToVertexRec(const TDPoint& p, TDVertex& vertex) {
    vertex.X = p.X;
    vertex.Y = p.Y;
}

} // namespace korvo::Contours
