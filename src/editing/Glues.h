// Snapping targets (glues) and the rule that ranks them.
//
// A glue is a world point to which an edited point may be moved, with a
// short hint for the status line. Point glues stand for vertices and single
// points, edge glues for a point on an edge (the edge travels with it),
// cross glues for the crossing of edge glues. The glue searches of the
// adjusters create glues; the adjusters keep the best one as the current
// glue and all of them in a TGlueList. Searches that derive their own glue
// classes from TPointGlue and TEdgeGlue are ranked as point and edge glues.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/RefObjects.h"
#include "geometry/Geomet.h"

namespace korvo {

class TGlue : public TRefObject {
public:
    TGlue(const Geomet::TDPoint& point, std::string hintText) : Point(point), HintText(std::move(hintText)) {}

    // World coordinates.
    Geomet::TDPoint Point;
    // Shown after "Привязка: " in the status line.
    std::string HintText;

protected:
    ~TGlue() override = default;
};

class TPointGlue : public TGlue {
public:
    using TGlue::TGlue;

protected:
    ~TPointGlue() override = default;
};

class TEdgeGlue : public TGlue {
public:
    TEdgeGlue(const Geomet::TDPoint& point, std::string hintText, const Geomet::TDArc& edge)
        : TGlue(point, std::move(hintText)), Edge(edge) {}

    // The edge on which Point lies (straight when its convexity is 0).
    Geomet::TDArc Edge;

protected:
    ~TEdgeGlue() override = default;
};

// Invariant: Edges holds TEdgeGlue items only.
class TCrossGlue : public TGlue {
public:
    // The edge glues go into Edges in order; an empty hint becomes their
    // hints joined with " X ".
    TCrossGlue(const Geomet::TDPoint& point, std::string hintText, std::span<TEdgeGlue* const> edgeGlues);

    int32_t EdgeCount() const { return Edges.Count(); }
    TEdgeGlue* GetEdge(int32_t index) const { return static_cast<TEdgeGlue*>(Edges.Get(index)); }

    TRefObjectList Edges{true};

protected:
    ~TCrossGlue() override = default;
};

// Holds a reference on each glue.
class TGlueList : public TRefObjectList {
public:
    TGlueList() : TRefObjectList(false) {}

    TGlue* GetItem(int32_t index) const { return static_cast<TGlue*>(Get(index)); }
    // Clears the list and adds every glue of source in order; a nil source
    // fails an assertion.
    void Assign(const TGlueList* source);
};

enum class TGlueKind : uint8_t { None, Point, Edge, Cross };

// Point for a TPointGlue, Edge for a TEdgeGlue, Cross for a TCrossGlue, else None.
TGlueKind GlueKind(const TGlue* glue);
// Both point, both edge or both cross glues.
bool SameGlueKind(const TGlue* a, const TGlue* b);
// Negative when a is the better target for snapping point, positive when b
// is, 0 when they are equal. Point and cross glues come before edge glues;
// otherwise the nearer glue wins.
int CompareGlues(const Geomet::TDPoint& point, const TGlue* a, const TGlue* b);

// The edges that make up a glue: an edge glue yields itself, a cross glue
// each of its edge glues, a point glue nothing.
struct TGlueEdgeEnum {
    const TGlue* Glue = nullptr;
    int32_t Index = 0;
};

void InitGlueEdgeEnum(TGlueEdgeEnum& e, const TGlue* glue, int32_t index = 0);
bool GlueEdgeEnumDone(const TGlueEdgeEnum& e);
// Nil when done.
const TEdgeGlue* GlueEdgeEnumCurrent(const TGlueEdgeEnum& e);
void GlueEdgeEnumNext(TGlueEdgeEnum& e);

} // namespace korvo
