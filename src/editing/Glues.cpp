// Glues, the glue list, the ranking of two glues and the edge enumeration.
#include "editing/Glues.h"

namespace korvo {

TCrossGlue::TCrossGlue(const Geomet::TDPoint& point, std::string hintText, std::span<TEdgeGlue* const> edgeGlues)
    : TGlue(point, std::move(hintText)) {
    for (TEdgeGlue* glue : edgeGlues)
        Edges.Add(glue);
    // A given hint is kept. Otherwise the hints are joined in edge order: "Road" and "River"
    // become "Road X River".
    if (!HintText.empty() || edgeGlues.empty()) return;
    for (size_t i = 0; i < edgeGlues.size(); ++i) {
        if (i > 0) HintText += " X ";
        HintText += edgeGlues[i]->HintText;
    }
}

void TGlueList::Assign(const TGlueList* source) {
    KORVO_ASSERT(source != nullptr);
    // Must come before Clear, which would otherwise empty the source as well.
    if (source == this) return;
    Clear();
    for (int i = 0; i < source->Count(); ++i)
        Add(source->Get(i));
}

// The casts accept derived classes, so map object glues count as point or edge glues. A nil glue
// gives None.
TGlueKind GlueKind(const TGlue* glue) {
    if (dynamic_cast<const TPointGlue*>(glue)) return TGlueKind::Point;
    if (dynamic_cast<const TEdgeGlue*>(glue)) return TGlueKind::Edge;
    if (dynamic_cast<const TCrossGlue*>(glue)) return TGlueKind::Cross;
    return TGlueKind::None;
}

bool SameGlueKind(const TGlue* a, const TGlue* b) {
    const TGlueKind kind = GlueKind(a);
    // Two glues of kind None do not count as the same kind.
    return kind != TGlueKind::None && kind == GlueKind(b);
}

int CompareGlues(const Geomet::TDPoint& point, const TGlue* a, const TGlue* b) {
    const TGlueKind ka = GlueKind(a), kb = GlueKind(b);
    const auto pointOrCross = [](TGlueKind k) { return k == TGlueKind::Point || k == TGlueKind::Cross; };
    // Kind outweighs distance when an edge meets a point or crossing: an edge glue at distance 1
    // loses to a point glue at distance 4. Point and crossing glues compete by distance alone.
    // Both glues must be non-nil.
    if (ka != kb && !(pointOrCross(ka) && pointOrCross(kb))) return ka == TGlueKind::Edge ? 1 : -1;
    const double d = point.DistanceTo(a->Point) - point.DistanceTo(b->Point);
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

void InitGlueEdgeEnum(TGlueEdgeEnum& e, const TGlue* glue, int32_t index) {
    e.Glue = glue;
    e.Index = index;
}

bool GlueEdgeEnumDone(const TGlueEdgeEnum& e) {
    switch (GlueKind(e.Glue)) {
    case TGlueKind::Edge:
        // An edge glue has one entry, itself at index 0.
        return e.Index != 0;
    case TGlueKind::Cross:
        return e.Index >= static_cast<const TCrossGlue*>(e.Glue)->EdgeCount();
    default:
        return true;
    }
}

const TEdgeGlue* GlueEdgeEnumCurrent(const TGlueEdgeEnum& e) {
    if (GlueEdgeEnumDone(e)) return nullptr;
    if (const auto* cross = dynamic_cast<const TCrossGlue*>(e.Glue)) return cross->GetEdge(e.Index);
    return static_cast<const TEdgeGlue*>(e.Glue);
}

void GlueEdgeEnumNext(TGlueEdgeEnum& e) {
    // Only the index moves, so stepping past the end is harmless: the enumeration stays done and
    // its current edge is nil.
    ++e.Index;
}

} // namespace korvo
